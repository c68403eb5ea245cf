#include "TestSupport.h"

#include "core/MicrotuningManager.h"
#include "core/MtsEspClient.h"
#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>

namespace
{
    /** The controls of a stand-in library, found in the same loaded image the client uses. */
    struct Standin
    {
        // Null when the library did not load. The pointers below lead into the loaded image, so
        // they may be called only while this handle is open.
        void* handle = nullptr;
        void (*reset)() = nullptr;
        void (*setMasterPresent) (bool) = nullptr;
        int (*clientCount)() = nullptr;
        void (*setNoteFrequency) (int, double) = nullptr;
        void (*setNoteFiltered) (int, bool) = nullptr;
        void (*setScaleName) (const char*) = nullptr;

        // On failure the constructor returns early and leaves every function pointer null, so a
        // caller must check handle before using any control.
        explicit Standin (const char* path)
        {
            handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                return;

            // The cast takes its type from the field itself, so each signature is written once, in
            // the declarations above.
            reset = reinterpret_cast<decltype (reset)> (dlsym (handle, "MtsStandin_Reset"));
            setMasterPresent = reinterpret_cast<decltype (setMasterPresent)> (dlsym (handle, "MtsStandin_SetMasterPresent"));
            clientCount = reinterpret_cast<decltype (clientCount)> (dlsym (handle, "MtsStandin_GetClientCount"));
            setNoteFrequency = reinterpret_cast<decltype (setNoteFrequency)> (dlsym (handle, "MtsStandin_SetNoteFrequency"));
            setNoteFiltered = reinterpret_cast<decltype (setNoteFiltered)> (dlsym (handle, "MtsStandin_SetNoteFiltered"));
            setScaleName = reinterpret_cast<decltype (setScaleName)> (dlsym (handle, "MtsStandin_SetScaleName"));
            // The image's state belongs to the process, not to this object, so it is reset here
            // rather than relying on the library having been unloaded since the last test.
            reset();
        }

        ~Standin()
        {
            // Library handles are reference counted: this gives up one reference, and a client
            // still holding the image keeps it loaded.
            if (handle != nullptr)
                dlclose (handle);
        }

        // These give the client the same path that Standin opens as a plain string. Both must name
        // the same file, or the test would set state in an image the client never reads.
        static juce::File full() { return juce::File (VELMO_MTS_STANDIN); }
        static juce::File minimal() { return juce::File (VELMO_MTS_STANDIN_MINIMAL); }
    };

    struct MtsEspClientTest : ::testing::Test
    {
        Standin standin { VELMO_MTS_STANDIN };

        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test calls a null
        // function pointer when the library is missing.
        void SetUp() override { ASSERT_NE (standin.handle, nullptr) << dlerror(); }
    };

    // Builds a buffer from message and sample position pairs. Events at the same position keep the
    // order in which they are listed, which the filter test relies on.
    juce::MidiBuffer block (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
    {
        juce::MidiBuffer midi;

        for (const auto& [message, position] : events)
            midi.addEvent (message, position);

        return midi;
    }

    // Turns a buffer into text and positions, so that two buffers compare by content and order,
    // and a mismatch prints readable events instead of raw bytes.
    std::vector<std::pair<juce::String, int>> describe (const juce::MidiBuffer& midi)
    {
        std::vector<std::pair<juce::String, int>> events;

        for (const auto event : midi)
            events.emplace_back (event.getMessage().getDescription(), event.samplePosition);

        return events;
    }
}

//==============================================================================
TEST_F (MtsEspClientTest, RegistersForItsLifeAndFollowsAPresentMaster)
{
    {
        // The inner scope ends the client's life before the last check, where the library's client
        // count must have gone from 1 back to 0.
        MtsEspClient client (Standin::full());
        EXPECT_TRUE (client.hasLibrary());
        EXPECT_EQ (standin.clientCount(), 1);
        EXPECT_TRUE (client.followMaster);

        // No master yet: the plug-in's own tuning applies.
        standin.setNoteFrequency (69, 445.0);
        EXPECT_FALSE (client.isConnected());
        EXPECT_FLOAT_EQ (client.getRetuningRatio (69), 1.0f);
        EXPECT_EQ (client.getScaleName(), "12-TET");

        standin.setMasterPresent (true);
        EXPECT_TRUE (client.isConnected());
        // The ratio is the master's frequency over the note's equal-tempered one: note 69 is 440
        // Hz, so 445 Hz gives about 1.0114.
        EXPECT_FLOAT_EQ (client.getRetuningRatio (69), 445.0f / 440.0f);
        EXPECT_NEAR (client.getRetuningRatio (60), 1.0, 1.0e-6); // untouched notes stay equal-tempered

        // A changed frequency is noticed at the next call for the note.
        standin.setNoteFrequency (69, 432.0);
        EXPECT_FLOAT_EQ (client.getRetuningRatio (69), 432.0f / 440.0f);

        // Out-of-range notes are clamped.
        standin.setNoteFrequency (0, 440.0 * std::pow (2.0, -69.0 / 12.0) * 2.0);
        standin.setNoteFrequency (127, 440.0 * std::pow (2.0, 58.0 / 12.0) * 0.5);
        // Note -5 reads note 0, tuned an octave up, and 200 reads note 127, tuned an octave down.
        // Two different ratios, neither of them 1, show which end was read and rule out the
        // untuned fallback.
        EXPECT_FLOAT_EQ (client.getRetuningRatio (-5), 2.0f);
        EXPECT_FLOAT_EQ (client.getRetuningRatio (200), 0.5f);

        // Following off: not connected, though the ratio query itself still answers.
        client.followMaster = false;
        EXPECT_FALSE (client.isConnected());
        EXPECT_FLOAT_EQ (client.getRetuningRatio (69), 432.0f / 440.0f);

        // The master leaves.
        client.followMaster = true;
        standin.setMasterPresent (false);
        EXPECT_FALSE (client.isConnected());
        // The library still holds 432 Hz for this note, but without a master that value must not
        // be used.
        EXPECT_FLOAT_EQ (client.getRetuningRatio (69), 1.0f);
    }

    EXPECT_EQ (standin.clientCount(), 0);
}

TEST_F (MtsEspClientTest, TuningUsesTheMasterOnlyWhileConnected)
{
    // The client is declared before the manager that keeps a pointer to it, so it is destroyed
    // after it.
    MtsEspClient client (Standin::full());
    MicrotuningManager tuning;
    tuning.setTemperament (MicrotuningManager::justIntonation);
    tuning.setExternalSource (&client);
    standin.setNoteFrequency (64, 330.0);

    // The just third lies 13.686 cents below the equal-tempered one, a ratio of about 0.9921.
    const float tableRatio = std::exp2 (-13.686f / 1200.0f);
    EXPECT_NEAR (tuning.getRatio (64), tableRatio, 1.0e-6);

    standin.setMasterPresent (true);
    // 330 Hz over the equal-tempered 329.63 Hz is about 1.0011. The master replaces the
    // temperament table; multiplying the two would give about 0.993.
    EXPECT_NEAR (tuning.getRatio (64), 330.0 / (440.0 * std::pow (2.0, -5.0 / 12.0)), 1.0e-6);

    client.followMaster = false;
    EXPECT_NEAR (tuning.getRatio (64), tableRatio, 1.0e-6);
}

TEST_F (MtsEspClientTest, ScaleName)
{
    // The name is set before a master exists, so the first check shows that the library's name is
    // ignored until one is present.
    MtsEspClient client (Standin::full());
    standin.setScaleName ("Bohlen-Pierce");
    EXPECT_EQ (client.getScaleName(), "12-TET"); // no master

    standin.setMasterPresent (true);
    EXPECT_EQ (client.getScaleName(), "Bohlen-Pierce");

    standin.setScaleName (nullptr);
    EXPECT_EQ (client.getScaleName(), "");
}

TEST_F (MtsEspClientTest, FiltersNoteOnsTheMasterRejects)
{
    MtsEspClient client (Standin::full());
    standin.setNoteFiltered (61, true);

    juce::MidiBuffer scratch;
    // Space reserved ahead for the rebuilt block. Each short event takes 9 bytes (position, size
    // and three data bytes), so all six need 54.
    scratch.ensureSize (1024);

    // Note 61 appears as a real note-on, a velocity-0 note-on and a note-off. MIDI treats the last
    // two alike, and dropping either could leave a sounding note hanging. Two events share
    // position 10, so removing one also tests that its neighbour stays.
    const auto original = block ({ { juce::MidiMessage::noteOn (1, 60, 0.5f), 0 },
                                   { juce::MidiMessage::noteOn (2, 61, 0.5f), 10 },
                                   { juce::MidiMessage::controllerEvent (1, 7, 100), 10 },
                                   { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0), 12 },
                                   { juce::MidiMessage::noteOff (2, 61), 20 },
                                   { juce::MidiMessage::noteOn (1, 62, 0.5f), 30 } });

    // Without a master nothing is filtered.
    auto midi = original;
    EXPECT_FALSE (client.shouldFilterNote (61));
    EXPECT_FALSE (client.filterNotes (midi, scratch));
    EXPECT_EQ (describe (midi), describe (original));

    standin.setMasterPresent (true);
    EXPECT_TRUE (client.shouldFilterNote (61));
    EXPECT_FALSE (client.shouldFilterNote (60));

    // One of three note-ons goes; velocity-0 note-ons, note-offs and controllers stay in place.
    EXPECT_TRUE (client.filterNotes (midi, scratch));
    EXPECT_EQ (describe (midi), describe (block ({ { juce::MidiMessage::noteOn (1, 60, 0.5f), 0 },
                                                   { juce::MidiMessage::controllerEvent (1, 7, 100), 10 },
                                                   { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0), 12 },
                                                   { juce::MidiMessage::noteOff (2, 61), 20 },
                                                   { juce::MidiMessage::noteOn (1, 62, 0.5f), 30 } })));

    // A block with nothing to filter keeps its own buffer.
    auto clean = block ({ { juce::MidiMessage::noteOn (1, 60, 0.5f), 3 } });
    // The address of the stored bytes: if it is the same afterwards, the block was neither rebuilt
    // nor swapped with scratch.
    const auto* storage = clean.data.begin();
    EXPECT_FALSE (client.filterNotes (clean, scratch));
    EXPECT_EQ (clean.data.begin(), storage);
    EXPECT_EQ (clean.getNumEvents(), 1);

    // Not following: nothing is filtered.
    client.followMaster = false;
    // The earlier call removed an event from midi, so it starts again from the full block. The
    // master is still present here, and only followMaster is off.
    midi = original;
    EXPECT_FALSE (client.filterNotes (midi, scratch));
    EXPECT_EQ (describe (midi), describe (original));
}

TEST_F (MtsEspClientTest, OlderLibraryWithoutFilterOrNameEntryPoints)
{
    // A second library beside the fixture's. Everything is set through this handle, because the
    // fixture's controls act on another image.
    Standin minimal { VELMO_MTS_STANDIN_MINIMAL };
    ASSERT_NE (minimal.handle, nullptr);

    MtsEspClient client (Standin::minimal());
    minimal.setMasterPresent (true);
    minimal.setNoteFiltered (60, true);
    minimal.setNoteFrequency (69, 445.0);

    EXPECT_TRUE (client.isConnected());
    EXPECT_FLOAT_EQ (client.getRetuningRatio (69), 445.0f / 440.0f);
    // The flag for note 60 was set, yet the client answers as if nothing were filtered. A missing
    // entry point costs only its own feature, while tuning keeps working.
    EXPECT_FALSE (client.shouldFilterNote (60));
    EXPECT_EQ (client.getScaleName(), "12-TET");
}

TEST_F (MtsEspClientTest, WithoutALibraryTheClientIsNeverConnected)
{
    // The path names a library that does not exist, so loading fails and each query has to give
    // its neutral answer.
    MtsEspClient client (TestSupport::freshFolder ("no-mts").getChildFile ("libMTS.so"));
    EXPECT_FALSE (client.hasLibrary());
    EXPECT_FALSE (client.isConnected());
    EXPECT_FLOAT_EQ (client.getRetuningRatio (69), 1.0f);
    EXPECT_FALSE (client.shouldFilterNote (60));
    EXPECT_EQ (client.getScaleName(), "12-TET");

    juce::MidiBuffer midi, scratch;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    EXPECT_FALSE (client.filterNotes (midi, scratch));
    EXPECT_EQ (midi.getNumEvents(), 1);

    // The system's own library is not installed on the build machines.
    if (! juce::File ("/usr/local/lib/libMTS.so").exists())
    {
        // The default constructor looks for the installed library. Where one exists this part is
        // skipped, since its state is outside the test's control.
        MtsEspClient system;
        EXPECT_FALSE (system.hasLibrary());
        EXPECT_FALSE (system.isConnected());
        EXPECT_EQ (system.getScaleName(), "12-TET");
    }
}

TEST_F (MtsEspClientTest, RatiosThatCannotTuneANoteLeaveItInEqualTemperament)
{
    // A flat library plays through the voices' mono path (velocity 76 lies in its layer 10).
    const auto folder = TestSupport::freshFolder ("flat");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "flat"));

    // Declared before the processor, whose tuning keeps a pointer to it, so the processor is
    // destroyed first.
    MtsEspClient client (Standin::full());
    VelmoProcessor processor;
    processor.microtuning.setExternalSource (&client);
    // JUCE's prepareToPlay does not itself store the rate and block size that getSampleRate and
    // getBlockSize report, so they are set first.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    processor.useLibraryFolder (folder);

    // Loading runs in the background; this polls every 5 ms for at most 60 s.
    for (int waited = 0; processor.sampler.isLoading() && waited < 60000; waited += 5)
        juce::Thread::sleep (5);

    // Without any sound the loop below would measure silence and blame the tuning.
    ASSERT_GT (processor.sampler.getSoundCount(), 0);
    standin.setMasterPresent (true);

    // Negative, zero, not a number, too large and infinite. 1.0e300 gives a ratio that is finite
    // as a double but overflows a float.
    for (const double frequency : { -261.6, 0.0, std::nan (""), 1.0e300, -HUGE_VAL })
    {
        SCOPED_TRACE (frequency);
        standin.setNoteFrequency (60, frequency);
        EXPECT_FLOAT_EQ (processor.microtuning.getRatio (60), 1.0f);

        juce::AudioBuffer<float> buffer (2, 512);
        float peak = 0.0f;

        // 40 blocks of 512 frames are about 0.43 s at 48 kHz, with the note-on in the first block
        // only.
        for (int b = 0; b < 40; ++b)
        {
            auto midi = block ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 76), 0 } });

            if (b > 0)
                midi.clear();

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    // Checked before the peak is updated, because std::max keeps the old peak when
                    // compared with NaN and would hide it.
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
                    peak = std::max (peak, std::abs (buffer.getSample (c, i)));
                }
        }

        EXPECT_GT (peak, 0.01f) << "the note sounds rather than freezing";

        // Ends the held note before the next frequency plays the same key again.
        auto off = block ({ { juce::MidiMessage::allNotesOff (1), 0 } });
        processor.processBlock (buffer, off);
    }

    processor.releaseResources();
}

TEST (MtsEspFollowSetting, ProcessorReadsItAtConstructionAndOnRequest)
{
    // The settings are shared by the whole process, so the key is cleared first to get the default
    // and again at the end for later tests.
    getPluginSettings().removeValue (PluginSettings::mtsFollowKey);

    {
        VelmoProcessor processor;
        EXPECT_TRUE (processor.mtsClient.followMaster);

        // Storing the setting does not touch a live processor, which keeps following until
        // applyMtsFollow reads it again.
        PluginSettings::store (PluginSettings::mtsFollowKey, false);
        EXPECT_TRUE (processor.mtsClient.followMaster);
        processor.applyMtsFollow();
        EXPECT_FALSE (processor.mtsClient.followMaster);
    }

    // A processor built after the change picks up the stored value without that call.
    VelmoProcessor processor;
    EXPECT_FALSE (processor.mtsClient.followMaster);
    getPluginSettings().removeValue (PluginSettings::mtsFollowKey);
}
