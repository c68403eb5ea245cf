#include <gtest/gtest.h>

#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "core/VelmoProcessor.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    /** The small generated library, which the renders play. */
    juce::String miniLibrary()
    {
        static const auto folder = [] {
            const auto f = TestSupport::freshFolder ("library");
            EXPECT_TRUE (TestSupport::makeLibrary (f));
            return f.getFullPathName();
        }();
        return folder;
    }

    ToolRun runTool (const juce::StringArray& arguments)
    {
        juce::StringArray command { TestSupport::renderToolPath() };
        command.addArray (arguments);

        ToolRun run;
        run.exitCode = TestSupport::run (command, &run.output);
        return run;
    }

    struct WavInfo
    {
        bool readable = false;
        double sampleRate = 0.0;
        int channels = 0;
        juce::int64 length = 0;
        int bits = 0;
        bool isFloat = false;
    };

    WavInfo readWav (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return {};

        return { true, reader->sampleRate, (int) reader->numChannels, reader->lengthInSamples,
                 (int) reader->bitsPerSample, reader->usesFloatingPointData };
    }

    /** One note from 0 to 960 ticks at 480 ticks per quarter and 60 bpm: it ends at 2.0 s. */
    juce::File writeMidiFile (const juce::File& folder)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (1000000).withTimeStamp (0));
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (0));
        track.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (960));
        track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (960));

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);

        const auto file = folder.getChildFile ("song.mid");
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        EXPECT_TRUE (midi.writeTo (out));
        return file;
    }
}

TEST (VelmoRenderTool, WritesStereoWavOfTheRequestedLengthAndRate)
{
    const auto folder = TestSupport::freshFolder ("render");
    const auto midi = writeMidiFile (folder);

    struct Case
    {
        juce::StringArray arguments;
        double rate;
        juce::int64 length;
        int bits;
        bool isFloat;
    };

    const Case cases[] = {
        // A block size that does not divide the length: the last block is shorter.
        { { "--notes", "60:100:0:1.0,64:90:0.5:1.0", "--seconds", "1.5", "--rate", "44100", "--block", "100" },
          44100.0,
          66150,
          24,
          false },
        // Length from the note list: last note-off at 1.5 s plus the 2 s tail.
        { { "--notes", "60:100:0:1.0,64:90:0.5:1.0", "--float" }, 48000.0, 168000, 32, true },
        // Length from the MIDI file, tempo included: 2.0 s plus the tail.
        { { "--midi", midi.getFullPathName(), "--rate", "96000", "--block", "512" }, 96000.0, 384000, 24, false },
        // Parameters set by value, by choice name and by switch word.
        { { "--set", "masterGain=-6.5", "--set", "sampleBank=vinyl", "--set", "pedalBankOn=off",
            "--set", "reverbMix=0.25", "--seconds", "0.25" },
          48000.0,
          12000,
          24,
          false },
        // A range's ends typed as they read (a float end is not quite the decimal it prints as).
        { { "--set", "filterReso=0.1", "--set", "delayFeedback=0.95", "--seconds", "0.25" }, 48000.0, 12000, 24, false },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto wav = folder.getChildFile ("out" + juce::String (index++) + ".wav");

        auto arguments = c.arguments;
        arguments.addArray ({ "--out", wav.getFullPathName(), "--library", miniLibrary() });
        const auto run = runTool (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto info = readWav (wav);
        ASSERT_TRUE (info.readable);
        EXPECT_EQ (info.channels, 2);
        EXPECT_EQ (info.sampleRate, c.rate);
        EXPECT_EQ (info.length, c.length);
        EXPECT_EQ (info.bits, c.bits);
        EXPECT_EQ (info.isFloat, c.isFloat);
    }
}

namespace
{
    /** Keeps every core busy while it lives. */
    struct BusyCores
    {
        BusyCores()
        {
            for (unsigned i = 0; i < std::max (2u, std::thread::hardware_concurrency()); ++i)
                threads.emplace_back ([this] {
                    for (volatile unsigned spin = 0; busy.load (std::memory_order_relaxed);)
                        spin = spin + 1;
                });
        }

        ~BusyCores()
        {
            busy.store (false);

            for (auto& t : threads)
                t.join();
        }

        std::atomic<bool> busy { true };
        std::vector<std::thread> threads;
    };
}

// An offline render is the same file every time, whatever else the machine does: four notes held
// and released seconds past their preloaded starts, all three microphones, the mechanical noises,
// the release samples and the room air, on a library of the demo's shape (its fast FLAC blocks do
// not line up with the decoder's seek points), rendered five times while every core is kept busy.
TEST (VelmoRenderTool, AnOfflineRenderIsTheSameFileEveryTimeUnderLoad)
{
    const auto folder = TestSupport::freshFolder ("repeat");
    const auto library = folder.getChildFile ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (library, "streamed"));

    const BusyCores busy;
    juce::MemoryBlock first;

    for (int run = 0; run < 5; ++run)
    {
        SCOPED_TRACE (run);
        const auto out = folder.getChildFile ("render" + juce::String (run) + ".wav");
        const auto result = runTool ({ "--library", library.getFullPathName(), "--moment", "velmo", "--set", "damperNoise=0.6",
                                       "--set", "ambientNoise=0.4", "--notes", "60:100:0:1.5,64:110:0.5:1.5,67:90:1.0:1.5,48:120:1.5:1.5",
                                       "--seconds", "3", "--seed", "7", "--stats", "--out", out.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("notes that played past their stream's data: 0")) << result.output;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (out.loadFileAsData (bytes));

        if (run == 0)
            first = bytes;
        else
            EXPECT_TRUE (bytes == first) << "run " << run << " differs from the first";
    }
}

TEST (VelmoRenderTool, StatsReportTheLatencyAndTheRealtimeFactor)
{
    const auto run = runTool ({ "--seconds", "0.5", "--stats", "--library", miniLibrary() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("realtime factor")) << run.output;
    EXPECT_TRUE (run.output.contains ("blocks: 94 of 256 samples at 48000 Hz")) << run.output;
    EXPECT_TRUE (run.output.contains ("latency: 143 samples")) << run.output;

    const auto slower = runTool ({ "--seconds", "0.1", "--stats", "--rate", "44100", "--bpm", "90", "--library", miniLibrary() });
    ASSERT_EQ (slower.exitCode, 0) << slower.output;
    EXPECT_TRUE (slower.output.contains ("latency: 132 samples")) << slower.output;
}

TEST (VelmoRenderTool, PlayingTheGeneratedLibraryLeavesTheClampIdle)
{
    // The generated library is recorded with headroom: the default moment plays a passage of
    // bass, middle and treble notes at changing velocities without the output limiter's final
    // clamp acting. The seed fixes the notes' random level, detune and start variations, which
    // would otherwise follow where the voices happen to sit in memory.
    const auto library = TestSupport::freshFolder ("render-mini");
    ASSERT_TRUE (TestSupport::makeLibrary (library, "mini"));

    juce::StringArray notes;

    for (int beat = 0; beat < 16; ++beat)
    {
        const int velocity = 60 + (beat * 13) % 60;
        const auto start = juce::String (beat * 0.25, 2);
        notes.add ("36:" + juce::String (velocity) + ":" + start + ":0.4");
        notes.add ((beat % 2 == 0 ? "60:" : "69:") + juce::String (velocity) + ":" + start + ":0.4");
        notes.add ("84:" + juce::String (velocity - 20) + ":" + start + ":0.3");
    }

    const auto run = runTool ({ "--library", library.getFullPathName(), "--notes", notes.joinIntoString (","), "--stats", "--seed", "1" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("samples changed by the output clamp: 0\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("non-finite samples silenced: 0\n")) << run.output;
}

TEST (VelmoRenderTool, RestoresAStateFileAndRefusesABrokenOne)
{
    const auto folder = TestSupport::freshFolder ("state");

    juce::MemoryBlock state;
    {
        VelmoProcessor processor;
        processor.getStateInformation (state);
    }

    const auto good = folder.getChildFile ("good.state");
    ASSERT_TRUE (good.replaceWithData (state.getData(), state.getSize()));
    const auto ok = runTool ({ "--state", good.getFullPathName(), "--seconds", "0.1", "--stats", "--library", miniLibrary() });
    EXPECT_EQ (ok.exitCode, 0) << ok.output;

    // Text that is not a state, and a state whose end tags hidden in a comment would let its
    // nesting exhaust the parser's stack.
    juce::MemoryBlock bomb;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Parameters"), bomb);
    {
        const auto text = "<Parameters><!--" + juce::String::repeatedString ("</a>", 200000) + "-->"
                          + juce::String::repeatedString ("<a>", 200000) + juce::String::repeatedString ("</a>", 200000)
                          + "</Parameters>";
        bomb.setSize (8);
        bomb.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        auto* length = static_cast<juce::uint8*> (bomb.getData()) + 4;
        const auto n = (juce::uint32) text.getNumBytesAsUTF8() + 1;

        for (int i = 0; i < 4; ++i)
            length[i] = (juce::uint8) (n >> (8 * i));
    }

    juce::MemoryBlock notAState;
    notAState.append ("not a state", 11);

    for (const auto* block : { &notAState, &bomb })
    {
        const auto broken = folder.getChildFile ("broken.state");
        ASSERT_TRUE (broken.replaceWithData (block->getData(), block->getSize()));
        const auto bad = runTool ({ "--state", broken.getFullPathName(), "--seconds", "0.1", "--stats", "--library", miniLibrary() });
        EXPECT_EQ (bad.exitCode, 2);
        EXPECT_TRUE (bad.output.contains ("is not a saved state")) << bad.output;
    }
}

TEST (VelmoRenderTool, BadInputFailsWithAMessageAndWritesNothing)
{
    const auto folder = TestSupport::freshFolder ("bad");

    const auto garbage = folder.getChildFile ("garbage.mid");
    garbage.replaceWithText ("this is not MIDI");

    // A valid header and track chunk, cut short in the middle of the track.
    juce::MemoryBlock midiData;
    ASSERT_TRUE (writeMidiFile (folder).loadFileAsData (midiData));
    const auto truncated = folder.getChildFile ("truncated.mid");
    truncated.replaceWithData (midiData.getData(), midiData.getSize() - 6);

    struct Case
    {
        juce::StringArray arguments;
        juce::String message;
    };

    const Case cases[] = {
        { { "--midi", folder.getChildFile ("missing.mid").getFullPathName() }, "cannot find the MIDI file" },
        { { "--midi", garbage.getFullPathName() }, "is not a readable standard MIDI file" },
        { { "--midi", truncated.getFullPathName() }, "is not a readable standard MIDI file" },
        { { "--set", "noSuchParameter=1" }, "unknown parameter id \"noSuchParameter\"" },
        { { "--set", "masterGain=loud" }, "bad value \"loud\" for masterGain" },
        { { "--set", "masterGain=20" }, "outside the range" },
        { { "--set", "sampleBank=7" }, "outside the range" },
        { { "--set", "sampleBank=1.5" }, "expected a whole number" },
        { { "--set", "delayFeedback=0.9500001" }, "outside the range" },
        { { "--set", "filterReso=0.0999999" }, "outside the range" },
        { { "--set", "delayFeedback=1e39" }, "outside the range" },
        { { "--notes", "60:100:0" }, "bad note \"60:100:0\"" },
        { { "--notes", "60:0:0:1" }, "the velocity must be" },
        { { "--rate", "fast" }, "--rate expects a number" },
        { { "--block", "0" }, "--block expects a whole number" },
        { { "--bpm", "0" }, "--bpm expects a tempo above 0" },
        { { "--library", folder.getChildFile ("nowhere").getFullPathName() }, "cannot find the library folder" },
        { { "--frobnicate" }, "unknown option" },
        { { "--set-at", "4" }, "--set-at expects seconds:id=value" },
        { { "--set-at", "soon:raindropOn=0" }, "--set-at expects" },
        { { "--set-at", "1:noSuchParameter=1" }, "unknown parameter" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto wav = folder.getChildFile ("never.wav");

        auto arguments = c.arguments;
        arguments.addArray ({ "--out", wav.getFullPathName(), "--seconds", "0.1" });
        const auto run = runTool (arguments);

        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (wav.exists());
    }
}

//==============================================================================
// The ambience end to end: the bed, the texture notes and the room loop of the generated library.

namespace
{
    struct AmbienceRenders
    {
        AmbienceRenders()
        {
            folder = TestSupport::freshFolder ("ambience");
            library = folder.getChildFile ("library");
            EXPECT_TRUE (TestSupport::makeLibrary (library, "mini"));
        }

        /** Renders 5 s of D4 (from 1 s to 4 s) at 48 kHz with seed 1 and masterGain -15 (unity);
            without `withNote`, nothing is played. */
        juce::AudioBuffer<float> render (const juce::StringArray& extra, const juce::File& target = {}, double seconds = 5.0,
                                         const juce::File& otherLibrary = {}, bool withNote = true)
        {
            const auto out = target != juce::File() ? target : folder.getNonexistentChildFile ("ambience", ".wav");
            const auto& from = otherLibrary != juce::File() ? otherLibrary : library;
            juce::StringArray command { "--library", from.getFullPathName(),
                                        "--seconds", juce::String (seconds), "--seed", "1", "--float",
                                        "--set", "masterGain=-15", "--set", "stereoWidth=0.5", // a width of 1
                                        "--out", out.getFullPathName() };

            if (withNote)
                command.addArray ({ "--notes", "62:110:1.0:3" });

            command.addArray (extra);
            const auto run = runTool (command);
            EXPECT_EQ (run.exitCode, 0) << run.output;
            return TestSupport::readAudio (out);
        }

        static float rms (const juce::AudioBuffer<float>& audio, int channel, double from, double to)
        {
            return audio.getRMSLevel (channel, (int) (from * 48000.0), (int) ((to - from) * 48000.0));
        }

        /** Amplitude of the component at hz in the left channel between two times. */
        static double amplitudeAt (const juce::AudioBuffer<float>& audio, double hz, double from, double to)
        {
            double s = 0.0, c = 0.0;
            const int a = (int) (from * 48000.0), b = (int) (to * 48000.0);
            for (int i = a; i < b; ++i)
            {
                const double w = juce::MathConstants<double>::twoPi * hz * i / 48000.0;
                s += audio.getSample (0, i) * std::sin (w);
                c += audio.getSample (0, i) * std::cos (w);
            }
            return 2.0 * std::sqrt (s * s + c * c) / (b - a);
        }

        juce::File folder, library;
    };
}

TEST (VelmoRenderTool, AtmosphereBedPlaysAtItsLevel)
{
    AmbienceRenders r;

    // Before the note: the bed alone, RMS 0.2 x atmosLevel² x 0.125 (within the loss of the
    // loop's linear interpolation).
    struct Case
    {
        const char* bed;
        const char* level;
        float rms;
    };
    for (const auto c : { Case { "iltarusko", "1", 0.025f }, Case { "iltarusko", "0.5", 0.00625f },
                          Case { "unohdus", "1", 0.025f }, Case { "sade", "1", 0.0f }, Case { "none", "1", 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.bed) + " " + c.level);
        const auto audio = r.render ({ "--set", juce::String ("atmosBed=") + c.bed, "--set", juce::String ("atmosLevel=") + c.level });

        for (int channel = 0; channel < 2; ++channel)
            if (c.rms > 0.0f)
                EXPECT_NEAR (AmbienceRenders::rms (audio, channel, 0.3, 0.9), c.rms, 0.05f * c.rms);
            else
                EXPECT_EQ (audio.getMagnitude (channel, 0, 48000), 0.0f);
    }
}

TEST (VelmoRenderTool, TextureNotesSoundAFifthAboveTheNote)
{
    AmbienceRenders r;
    const juce::StringArray textures { "--set", "textureLevel=1", "--set", "textureIntensity=1" };
    const double fifthAboveD4 = 1.5 * 293.6648; // zone 60's recording, transposed up two semitones

    auto texture = [&] (const juce::String& set, const juce::StringArray& extra = {}) {
        auto arguments = textures;
        arguments.addArray ({ "--set", "textureSet=" + set });
        arguments.addArray (extra);
        return r.render (arguments);
    };

    // From 2.5 s the piano's short samples have ended: what is left is the texture note.
    const auto usva = texture ("usva");
    const double heard = AmbienceRenders::amplitudeAt (usva, fifthAboveD4, 2.5, 3.5);
    EXPECT_GT (heard, 0.01);
    EXPECT_GT (heard, 10.0 * AmbienceRenders::amplitudeAt (usva, fifthAboveD4 * 1.06, 2.5, 3.5));
    EXPECT_LT (AmbienceRenders::amplitudeAt (texture ("none"), fifthAboveD4, 2.5, 3.5), 1e-6);

    // "jouset" holds the same recordings, 5 dB louder.
    const double louder = AmbienceRenders::amplitudeAt (texture ("jouset"), fifthAboveD4, 2.5, 3.5);
    EXPECT_NEAR (20.0 * std::log10 (louder / heard), 5.0, 0.3);

    // The mod wheel at 0 takes over the intensity; a set changed to none ends the note at once.
    EXPECT_LT (AmbienceRenders::amplitudeAt (texture ("usva", { "--cc", "1:0:0" }), fifthAboveD4, 2.5, 3.5), 1e-6);
    const auto ended = texture ("usva", { "--set-at", "3.0:textureSet=none" });
    EXPECT_GT (AmbienceRenders::amplitudeAt (ended, fifthAboveD4, 2.5, 2.95), 0.5 * heard);
    // What is left after the cut is the effects chain's DC blocker settling, far below the note.
    const double latency = 143.0 / 48000.0, block = 256.0 / 48000.0;
    EXPECT_LT (ended.getMagnitude (0, (int) ((3.0 + block + latency) * 48000.0) + 1, 48000), 0.01 * heard);
}

TEST (VelmoRenderTool, RoomLoopReplacesTheRoomAirAndSeedsRepeat)
{
    AmbienceRenders r;
    const juce::StringArray air { "--set", "ambientNoiseOn=1", "--set", "ambientNoise=1" };

    // One whole loop (6 s less its quarter-second seam), whatever the master gain.
    for (const auto* gain : { "-60", "-15", "0" })
    {
        auto arguments = air;
        arguments.addArray ({ "--set", juce::String ("masterGain=") + gain });
        const auto audio = r.render (arguments, {}, 7.0, {}, false);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR (AmbienceRenders::rms (audio, channel, 0.5, 6.25), 0.0179f, 0.05f * 0.0179f) << gain;
    }

    // Without a noise folder, the pink-noise fallback.
    const auto bare = r.folder.getChildFile ("bare");
    r.library.getChildFile ("normal").copyDirectoryTo (bare.getChildFile ("normal"));
    const auto fallback = r.render (air, {}, 2.0, bare, false);
    EXPECT_GT (AmbienceRenders::rms (fallback, 0, 0.5, 1.5), 0.01f);

    // The same seed gives the same render: bed, textures and room loop start at the same points.
    auto everything = air;
    everything.addArray ({ "--set", "atmosBed=iltarusko", "--set", "textureSet=iltarusko", "--set", "textureLevel=1" });
    const auto first = r.folder.getChildFile ("first.wav"), second = r.folder.getChildFile ("second.wav");
    r.render (everything, first, 3.0);
    r.render (everything, second, 3.0);
    EXPECT_TRUE (first.hasIdenticalContentTo (second));
}

//==============================================================================
// The ambient generators through the tool: raindrop logs and the pad's sound.

namespace
{
    struct LoggedEvent
    {
        juce::int64 sample = 0;
        int channel = 0, status = 0, data1 = 0, data2 = 0;
        float pan = 0.0f;
    };

    std::vector<LoggedEvent> readRaindropLog (const juce::File& file)
    {
        std::vector<LoggedEvent> events;
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());

        for (const auto& line : lines)
        {
            const auto fields = juce::StringArray::fromTokens (line, " ", "");

            if (fields.size() < 5 || fields[1].getIntValue() != 16)
                continue;

            LoggedEvent e { fields[0].getLargeIntValue(), 16, fields[2].getHexValue32(), fields[3].getIntValue(),
                            fields[4].getIntValue(), fields.size() >= 7 ? fields[6].getFloatValue() : 0.0f };
            events.push_back (e);
        }

        return events;
    }

    /** Power in a band (1 Hz steps, Hann window) of the left channel between two times. */
    double bandPower (const juce::AudioBuffer<float>& audio, double rate, double fromSeconds, double toSeconds,
                      double lowHz, double highHz)
    {
        const auto start = (size_t) (fromSeconds * rate), count = (size_t) ((toSeconds - fromSeconds) * rate);
        return TestSupport::bandPower (audio.getReadPointer (0) + start, count, rate, lowHz, highHz);
    }

    struct AmbientRig
    {
        AmbientRig() : folder (TestSupport::freshFolder ("ambient")), library (folder.getChildFile ("library"))
        {
            EXPECT_TRUE (TestSupport::makeLibrary (library, "mini"));
        }

        /** Renders with the library; returns the log (when asked for) and writes name.wav. */
        juce::File render (juce::StringArray arguments, const juce::String& name, bool log = false)
        {
            const auto wav = folder.getChildFile (name + ".wav");
            arguments.addArray ({ "--library", library.getFullPathName(), "--out", wav.getFullPathName(), "--float" });

            if (log)
                arguments.addArray ({ "--midi-log", folder.getChildFile (name + ".txt").getFullPathName() });

            const auto run = runTool (arguments);
            EXPECT_EQ (run.exitCode, 0) << run.output;
            return log ? folder.getChildFile (name + ".txt") : wav;
        }

        juce::File folder, library;
    };

    const juce::StringArray raindrops { "--set", "raindropOn=1", "--set", "raindropHumanize=0", "--set", "raindropEvolve=0" };
}

TEST (VelmoRenderTool, MotifRaindropsLogTheirFigureAndFollowTheSwitch)
{
    AmbientRig rig;
    auto motif = raindrops;
    motif.addArray ({ "--notes", "48:100:0.5:8", "--seconds", "9", "--set", "raindropMode=Motif", "--set", "raindropSeed=7" });

    auto at120 = motif;
    at120.addArray ({ "--bpm", "120" });
    const auto log = rig.render (at120, "motif", true);
    const auto events = readRaindropLog (log);

    std::vector<LoggedEvent> ons;

    for (const auto& e : events)
        if (e.status == 0x9f)
            ons.push_back (e);

    // Lane 0's "x..x..x." at a sixteenth of 6000 samples, each note 4800 samples long.
    ASSERT_GE (ons.size(), 10u);
    const juce::int64 steps[] = { 0, 3, 6, 8, 11, 14, 16, 19, 22, 24 };

    for (size_t k = 0; k < 10; ++k)
        EXPECT_EQ (ons[k].sample - ons[0].sample, 6000 * steps[k]) << k;

    for (const auto& on : ons)
    {
        EXPECT_EQ (on.data1 % 12, 0);
        EXPECT_GE (on.data1, 21);
        EXPECT_LE (on.data1, 108);
        EXPECT_GE (on.pan, -0.45f);
        EXPECT_LE (on.pan, -0.25f);

        // clang-format off
        const auto off = std::find_if (events.begin(), events.end(), [&on] (const LoggedEvent& e)
                                       { return e.status == 0x8f && e.data1 == on.data1 && e.sample > on.sample; });
        // clang-format on

        if (off != events.end())
        {
            EXPECT_EQ (off->sample - on.sample, 4800);
        }
    }

    // The same log again, and with a tempo below 20 or none at all.
    EXPECT_TRUE (log.hasIdenticalContentTo (rig.render (at120, "again", true)));

    auto at15 = motif;
    at15.addArray ({ "--bpm", "15" });
    EXPECT_TRUE (log.hasIdenticalContentTo (rig.render (at15, "slow", true)));
    EXPECT_TRUE (log.hasIdenticalContentTo (rig.render (motif, "no-tempo", true)));

    // At another tempo the figure keeps its shape: three sixteenths of 4000 samples at 180 BPM.
    auto at180 = motif;
    at180.addArray ({ "--bpm", "180" });
    std::vector<LoggedEvent> fast;

    for (const auto& e : readRaindropLog (rig.render (at180, "fast", true)))
        if (e.status == 0x9f)
            fast.push_back (e);

    ASSERT_GE (fast.size(), 2u);
    EXPECT_EQ (fast[1].sample - fast[0].sample, 3 * 4000);

    // Switched off at 4 s (sample 192000): what sounds ends there and nothing starts after.
    auto off = at120;
    off.addArray ({ "--set-at", "4.0:raindropOn=0", "--set", "raindropMode=Motif" });
    const auto stopped = readRaindropLog (rig.render (off, "off", true));
    int sounding = 0;

    for (const auto& e : stopped)
    {
        if (e.sample < 192000)
            sounding += e.status == 0x9f ? 1 : -1;
        else
            EXPECT_TRUE (e.status == 0x8f && e.sample == 192000) << e.sample;
    }

    EXPECT_EQ (std::count_if (stopped.begin(), stopped.end(), [] (const LoggedEvent& e) { return e.sample >= 192000; }),
               sounding);
}

TEST (VelmoRenderTool, ParticlesDripLogRepeats)
{
    AmbientRig rig;
    auto particles = raindrops;
    particles.addArray ({ "--bpm", "120", "--notes", "60:100:0.5:12", "--seconds", "13",
                          "--set", "raindropMode=Particles", "--set", "raindropSeed=0" });

    const auto first = readRaindropLog (rig.render (particles, "p1", true));
    const auto second = readRaindropLog (rig.render (particles, "p2", true));

    std::vector<LoggedEvent> ons, again;

    for (const auto& e : first)
        if (e.status == 0x9f)
            ons.push_back (e);

    for (const auto& e : second)
        if (e.status == 0x9f)
            again.push_back (e);

    ASSERT_EQ (ons.size(), 6u);
    ASSERT_EQ (again.size(), 6u);

    const int sides[] = { -1, 1, 1, -1, -1, 1 };
    const double gaps[] = { 0.2047, 1.6343, 0.8457, 1.1369, 0.5831 };

    for (size_t c = 0; c < 6; ++c)
    {
        EXPECT_EQ (ons[c].pan > 0.0f ? 1 : -1, sides[c]) << c;
        EXPECT_LE (ons[c].data2, 70);
        EXPECT_EQ (ons[c].sample, again[c].sample);
        EXPECT_EQ (ons[c].data1, again[c].data1);
        EXPECT_EQ (ons[c].data2, again[c].data2);
    }

    EXPECT_EQ (ons[3].data1, 60);

    for (size_t c = 1; c < 5; ++c)
    {
        const double ratio = (double) (ons[c + 1].sample - ons[c].sample) / (double) (ons[1].sample - ons[0].sample);
        EXPECT_NEAR (ratio, gaps[c] / gaps[0], 0.02 * gaps[c] / gaps[0]) << c;
    }
}

TEST (VelmoRenderTool, AtmosphereMacroAndDualOctaveShimmerSoundInTheTail)
{
    AmbientRig rig;
    const juce::StringArray note { "--notes", "69:110:0.5:0.3", "--seconds", "8", "--rate", "48000" };
    const auto render = [&] (const juce::StringArray& settings, const juce::String& name) {
        auto arguments = note;
        arguments.addArray (settings);
        return TestSupport::readAudio (rig.render (arguments, name));
    };

    const auto decibels = [] (double power) { return 10.0 * std::log10 (power + 1.0e-30); };
    const auto tailRms = [&] (const juce::AudioBuffer<float>& audio) {
        return 20.0 * std::log10 (audio.getRMSLevel (0, 3 * 48000, 2 * 48000) + 1.0e-12);
    };

    const auto dry = render ({ "--set", "atmosphereMacro=0" }, "dry");
    const auto atmosphere = render ({ "--set", "atmosphereMacro=1" }, "atmosphere");
    ASSERT_EQ (atmosphere.getNumSamples(), 8 * 48000);
    EXPECT_LT (tailRms (dry), -100.0);
    EXPECT_GT (tailRms (atmosphere), -50.0);

    const juce::StringArray shimmer { "--set", "atmosphereMacro=1", "--set", "padOn=1", "--set", "padMix=1",
                                      "--set", "padShimmer=1" };
    auto octave = shimmer, dual = shimmer;
    octave.addArray ({ "--set", "padShimmerInterval=Octave" });
    dual.addArray ({ "--set", "padShimmerInterval=Dual Oct" });

    const double below = decibels (bandPower (render (dual, "dual"), 48000.0, 3.0, 5.0, 200.0, 240.0));
    const double octaveOnly = decibels (bandPower (render (octave, "octave"), 48000.0, 3.0, 5.0, 200.0, 240.0));
    EXPECT_GT (below, octaveOnly + 15.0);
}

//==============================================================================
// What a newcomer tries first: no arguments, a render with nowhere to go, no library anywhere.
TEST (VelmoRenderTool, MistakesGetAClearAnswerAndAFailingExit)
{
    const auto wav = TestSupport::freshFolder ("mistakes").getChildFile ("never.wav");

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };
    const Case cases[] = {
        { {}, 2, "usage: velmo-render" },
        { { "--notes", "60:100:0:1" }, 2, "nowhere for the render to go" },
        { { "--notes", "60:100:0:1", "--out", wav.getFullPathName() }, 1, "no sample library found" },
        { { "--parameters" }, 0, "masterGain  -60 to 6  default 0" },
        { { "--help" }, 0, "make-test-library --profile demo --place" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runTool (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (wav.exists());
    }
}

//==============================================================================
// End to end through tools/velmo-render: the generated library plays in tune, the sustain pedal
// holds a released note while the dampers stop it without the pedal, and a seeded render repeats.

namespace
{
    using TestSupport::readAudio;

    /** The frequency between lowHz and highHz (0.05 Hz steps) with the most energy in the window. */
    double strongestFrequency (const juce::AudioBuffer<float>& audio, double rate, int start, int length, double lowHz, double highHz)
    {
        double best = 0.0, bestHz = 0.0;

        for (double hz = lowHz; hz <= highHz; hz += 0.05)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
            double re = 0.0, im = 0.0;

            for (int i = 0; i < length; ++i)
            {
                const double x = audio.getSample (0, start + i) + audio.getSample (1, start + i);
                re += x * std::cos (w * i);
                im -= x * std::sin (w * i);
            }

            if (re * re + im * im > best)
            {
                best = re * re + im * im;
                bestHz = hz;
            }
        }

        return bestHz;
    }

    double rmsBetween (const juce::AudioBuffer<float>& audio, double rate, double fromSeconds, double toSeconds)
    {
        const int start = (int) (fromSeconds * rate), length = (int) ((toSeconds - fromSeconds) * rate);
        return audio.getRMSLevel (0, start, length);
    }

    /** A note from 0 to 0.3 s at 120 bpm (960 ticks per beat); with `pedal` the sustain pedal
        goes down first and stays down. */
    juce::File writeMidi (const juce::File& folder, bool pedal)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000).withTimeStamp (0));

        if (pedal)
            track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127).withTimeStamp (0));

        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100).withTimeStamp (10));
        track.addEvent (juce::MidiMessage::noteOff (1, 60).withTimeStamp (10 + 576));
        track.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (2000));

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);

        const auto file = folder.getChildFile (pedal ? "pedal.mid" : "plain.mid");
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        midi.writeTo (out);
        return file;
    }
}

namespace
{
    /** Renders with the velmo-render tool from `library` into `out` (float samples at 48 kHz). */
    juce::File renderWithTool (const juce::File& library, const juce::File& out, const juce::StringArray& arguments)
    {
        juce::StringArray command { TestSupport::renderToolPath(), "--library", library.getFullPathName(),
                                    "--out", out.getFullPathName(), "--float", "--rate", "48000" };
        command.addArray (arguments);
        juce::String output;
        EXPECT_EQ (TestSupport::run (command, &output), 0) << output;
        return out;
    }
}

TEST (VelmoRenderTool, RenderToolPlaysTheLibrary)
{
    const auto folder = TestSupport::freshFolder ("render-tool");
    const auto library = folder.getChildFile ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (library, "mini"));

    const auto render = [&] (const juce::StringArray& what, const juce::String& name) {
        return renderWithTool (library, folder.getChildFile (name), what);
    };

    // A4 at 440 Hz, within the voice's random detune of +-3 cents.
    const auto a4 = render ({ "--notes", "69:100:0:1.0", "--seconds", "1.5", "--seed", "3" }, "a4.wav");
    const auto audio = readAudio (a4);
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f);
    EXPECT_NEAR (strongestFrequency (audio, 48000.0, 4800, 24000, 430.0, 450.0), 440.0, 0.9);

    // The same seed gives the same file, sample for sample.
    const auto again = render ({ "--notes", "69:100:0:1.0", "--seconds", "1.5", "--seed", "3" }, "a4-again.wav");
    EXPECT_TRUE (a4.hasIdenticalContentTo (again));

    // Released at 0.3 s: the dampers stop the string; with the pedal down it keeps ringing.
    const auto plain = readAudio (render ({ "--midi", writeMidi (folder, false).getFullPathName(), "--seconds", "1.2", "--seed", "1" }, "plain.wav"));
    const auto held = readAudio (render ({ "--midi", writeMidi (folder, true).getFullPathName(), "--seconds", "1.2", "--seed", "1" }, "held.wav"));
    ASSERT_GT (plain.getNumSamples(), 48000);
    ASSERT_GT (held.getNumSamples(), 48000);

    const double playing = rmsBetween (plain, 48000.0, 0.1, 0.25);
    EXPECT_GT (playing, 1e-3);
    EXPECT_LT (rmsBetween (plain, 48000.0, 0.9, 1.0), 0.1 * rmsBetween (held, 48000.0, 0.9, 1.0));
    EXPECT_GT (rmsBetween (held, 48000.0, 0.9, 1.0), 0.05 * playing);
}

TEST (VelmoRenderTool, RenderToolHearsTheFinishingChain)
{
    const auto folder = TestSupport::freshFolder ("render-chain");
    const auto library = folder.getChildFile ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (library, "mini"));

    const auto render = [&] (const juce::StringArray& what, const juce::String& name) {
        juce::StringArray arguments { "--seed", "1", "--set", "masterGain=-20", "--notes", "60:100:0.5:0.2" };
        arguments.addArray (what);
        return readAudio (renderWithTool (library, folder.getChildFile (name), arguments));
    };

    // A quarter note at 120 BPM: the echo is the dry render 24000 samples later.
    const juce::StringArray delay { "--bpm", "120", "--set", "delayMix=1", "--set", "delayFeedback=0", "--set", "delaySync=1/4" };
    auto withEcho = delay, without = delay;
    withEcho.addArray ({ "--set", "delayOn=1" });
    without.addArray ({ "--set", "delayOn=0" });
    const auto wet = render (withEcho, "echo.wav");
    const auto dry = render (without, "dry.wav");
    ASSERT_EQ (wet.getNumSamples(), dry.getNumSamples());
    ASSERT_GT (dry.getMagnitude (0, 0, dry.getNumSamples()), 0.01f);
    float worst = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = 9600; i < wet.getNumSamples(); ++i)
        {
            const float echo = i >= 24000 ? dry.getSample (c, i - 24000) : 0.0f;
            worst = std::max (worst, std::abs (wet.getSample (c, i) - dry.getSample (c, i) - echo));
        }

    EXPECT_LT (worst, 1.0e-5f);

    // No width is mono, sample for sample.
    const auto mono = render ({ "--set", "stereoWidth=0" }, "mono.wav");

    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i)) << i;

    // Every stage at once, twice with the same seed: the same file.
    const juce::StringArray everything { "--seconds", "2", "--set", "compOn=1", "--set", "satOn=1", "--set", "filterOn=1",
                                         "--set", "chorusOn=1", "--set", "delayOn=1", "--set", "reverbOn=1", "--set", "lofiOn=1",
                                         "--set", "tapeNoiseOn=1", "--set", "compMix=1", "--set", "satDrive=0.6",
                                         "--set", "filterCutoff=3000", "--set", "filterReso=0.8", "--set", "chorusMix=0.5",
                                         "--set", "delayMix=0.4", "--set", "reverbMix=0.3", "--set", "lofiAmount=1",
                                         "--set", "lofiHiss=0.6", "--set", "tapeNoise=0.6", "--set", "noiseFollow=0.5" };
    render (everything, "all-1.wav");
    render (everything, "all-2.wav");
    EXPECT_TRUE (folder.getChildFile ("all-1.wav").hasIdenticalContentTo (folder.getChildFile ("all-2.wav")));
}

//==============================================================================
// The colour stage in the block: the held keys and the pedal reach the resonance, and the simulated
// microphone position applies to a library without separate microphones only.

TEST (VelmoRenderTool, ColourStageFollowsThePianoAndTheLibrary)
{
    const auto folder = TestSupport::freshFolder ("colour");
    const auto mini = folder.getChildFile ("mini"), flat = folder.getChildFile ("flat");
    ASSERT_TRUE (TestSupport::makeLibrary (mini, "mini"));
    ASSERT_TRUE (TestSupport::makeLibrary (flat, "flat"));

    const auto render = [&] (const juce::File& library, const juce::StringArray& what, const juce::String& name) {
        const auto out = folder.getChildFile (name);
        juce::StringArray command { TestSupport::renderToolPath(), "--library", library.getFullPathName(), "--out",
                                    out.getFullPathName(), "--float", "--rate", "48000", "--seed", "1",
                                    "--set", "masterGain=-20" };
        command.addArray (what);
        juce::String output;
        EXPECT_EQ (TestSupport::run (command, &output), 0) << output;
        return readAudio (out);
    };

    const auto maxDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float scale,
                                   int from = 0) {
        float worst = a.getNumSamples() == b.getNumSamples() ? 0.0f : 1.0f;

        for (int c = 0; c < 2; ++c)
            for (int i = from; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) * scale - b.getSample (c, i)));

        return worst;
    };

    // The middle microphone position is the dry signal at 0.85 with one microphone, and nothing
    // with the recorded microphones.
    const juce::StringArray note { "--notes", "60:90:0.1:0.5", "--seconds", "1" };
    auto middle = note, other = note;
    middle.addArray ({ "--set", "micPosition=0.5" });
    other.addArray ({ "--set", "micPosition=0" });
    const auto flatDry = render (flat, other, "flat-0.wav"), flatMiddle = render (flat, middle, "flat-05.wav");
    EXPECT_GT (flatDry.getMagnitude (0, flatDry.getNumSamples()), 1e-3f);
    EXPECT_LT (maxDifference (flatDry, flatMiddle, 0.85f), 1e-6f);
    EXPECT_EQ (maxDifference (render (mini, other, "mini-0.wav"), render (mini, middle, "mini-05.wav"), 1.0f), 0.0f);

    // A note held 0.3 s: the resonance adds to it while the key is down, and nothing once the
    // damper falls (but the finishing chain's DC blocker settling); with the pedal down the
    // strings go on ringing.
    float afterRelease[2] {};

    for (const bool pedal : { false, true })
    {
        const juce::StringArray midi { "--midi", writeMidi (folder, pedal).getFullPathName(), "--seconds", "1.2" };
        auto with = midi;
        with.addArray ({ "--set", "sympatheticAmount=1" });
        const auto dry = render (mini, midi, "dry.wav"), wet = render (mini, with, "wet.wav");

        EXPECT_GT (maxDifference (dry, wet, 1.0f), 1e-5f) << pedal;
        afterRelease[pedal ? 1 : 0] = maxDifference (dry, wet, 1.0f, (int) (0.4 * 48000.0));
    }

    EXPECT_GT (afterRelease[1], 1e-5f);
    EXPECT_LT (afterRelease[0], 0.01f * afterRelease[1]);
}
