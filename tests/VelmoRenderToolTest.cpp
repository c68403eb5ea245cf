#include <gtest/gtest.h>

#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "core/VelmoProcessor.h"

namespace
{
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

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
          44100.0, 66150, 24, false },
        // Length from the note list: last note-off at 1.5 s plus the 2 s tail.
        { { "--notes", "60:100:0:1.0,64:90:0.5:1.0", "--float" }, 48000.0, 168000, 32, true },
        // Length from the MIDI file, tempo included: 2.0 s plus the tail.
        { { "--midi", midi.getFullPathName(), "--rate", "96000", "--block", "512" }, 96000.0, 384000, 24, false },
        // Parameters set by value, by choice name and by switch word.
        { { "--set", "masterGain=-6.5", "--set", "sampleBank=vinyl", "--set", "pedalBankOn=off",
            "--set", "reverbMix=0.25", "--seconds", "0.25" }, 48000.0, 12000, 24, false },
    };

    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto wav = folder.getChildFile ("out" + juce::String (index++) + ".wav");

        auto arguments = c.arguments;
        arguments.addArray ({ "--out", wav.getFullPathName() });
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

TEST (VelmoRenderTool, StatsReportTheRealtimeFactor)
{
    const auto run = runTool ({ "--seconds", "0.5", "--stats" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("realtime factor")) << run.output;
    EXPECT_TRUE (run.output.contains ("blocks: 94 of 256 samples at 48000 Hz")) << run.output;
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
    const auto ok = runTool ({ "--state", good.getFullPathName(), "--seconds", "0.1" });
    EXPECT_EQ (ok.exitCode, 0) << ok.output;

    const auto broken = folder.getChildFile ("broken.state");
    ASSERT_TRUE (broken.replaceWithText ("not a state"));
    const auto bad = runTool ({ "--state", broken.getFullPathName(), "--seconds", "0.1" });
    EXPECT_EQ (bad.exitCode, 2);
    EXPECT_TRUE (bad.output.contains ("is not a saved state")) << bad.output;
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
        { { "--notes", "60:100:0" }, "bad note \"60:100:0\"" },
        { { "--notes", "60:0:0:1" }, "the velocity must be" },
        { { "--rate", "fast" }, "--rate expects a number" },
        { { "--block", "0" }, "--block expects a whole number" },
        { { "--library", folder.getChildFile ("nowhere").getFullPathName() }, "cannot find the library folder" },
        { { "--frobnicate" }, "unknown option" },
        { { "--set-at", "4" }, "--set-at expects seconds:id=value" },
        { { "--set-at", "soon:raindropOn=0" }, "--set-at expects seconds:id=value" },
        { { "--set-at", "1:noSuchParameter=1" }, "unknown parameter" },
        { { "--bpm", "0" }, "--bpm expects a tempo" },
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

        const auto off = std::find_if (events.begin(), events.end(), [&on] (const LoggedEvent& e)
                                       { return e.status == 0x8f && e.data1 == on.data1 && e.sample > on.sample; });

        if (off != events.end())
            EXPECT_EQ (off->sample - on.sample, 4800);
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
    const auto render = [&] (const juce::StringArray& settings, const juce::String& name)
    {
        auto arguments = note;
        arguments.addArray (settings);
        return TestSupport::readAudio (rig.render (arguments, name));
    };

    const auto decibels = [] (double power) { return 10.0 * std::log10 (power + 1.0e-30); };
    const auto tailRms = [&] (const juce::AudioBuffer<float>& audio)
    {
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
