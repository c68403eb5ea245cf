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

    /** The small generated library, which the renders play. */
    juce::String miniLibrary()
    {
        static const auto folder = []
        {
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

TEST (VelmoRenderTool, StatsReportTheRealtimeFactor)
{
    const auto run = runTool ({ "--seconds", "0.5", "--stats", "--library", miniLibrary() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("realtime factor")) << run.output;
    EXPECT_TRUE (run.output.contains ("blocks: 94 of 256 samples at 48000 Hz")) << run.output;
}

TEST (VelmoRenderTool, PlayingTheGeneratedLibraryLeavesTheClampIdle)
{
    // The generated library is recorded with headroom: the default moment plays a passage of
    // bass, middle and treble notes at changing velocities without the output limiter's final
    // clamp acting.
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

    const auto run = runTool ({ "--library", library.getFullPathName(), "--notes", notes.joinIntoString (","), "--stats" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("samples changed by the output clamp: 0\n")) << run.output;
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
        { { "--notes", "60:100:0" }, "bad note \"60:100:0\"" },
        { { "--notes", "60:0:0:1" }, "the velocity must be" },
        { { "--rate", "fast" }, "--rate expects a number" },
        { { "--block", "0" }, "--block expects a whole number" },
        { { "--library", folder.getChildFile ("nowhere").getFullPathName() }, "cannot find the library folder" },
        { { "--frobnicate" }, "unknown option" },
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

// What a newcomer tries first: no arguments, a render with nowhere to go, no library anywhere.
TEST (VelmoRenderTool, MistakesGetAClearAnswerAndAFailingExit)
{
    const auto wav = TestSupport::freshFolder ("mistakes").getChildFile ("never.wav");

    struct Case { juce::StringArray arguments; int exitCode; juce::String message; };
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
