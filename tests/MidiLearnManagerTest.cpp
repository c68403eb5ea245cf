#include "TestSupport.h"

#include "core/MidiLearnManager.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    /** Counts the gestures and value changes a parameter goes through. */
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        int values = 0, gestureStarts = 0, gestureEnds = 0;

        void parameterValueChanged (int, float) override { ++values; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? gestureStarts : gestureEnds); }
    };

    juce::MidiBuffer controllers (std::initializer_list<std::array<int, 3>> events) // channel, cc, value
    {
        juce::MidiBuffer midi;
        int position = 0;

        for (const auto& [channel, cc, value] : events)
        {
            const juce::uint8 bytes[] = { (juce::uint8) (0xb0 + channel - 1), (juce::uint8) cc, (juce::uint8) value };
            midi.addEvent (bytes, 3, position++);
        }

        return midi;
    }

    struct MidiLearnTest : ::testing::Test
    {
        TestSupport::ParameterHost host;
        MidiLearnManager learn { host.parameters };

        float value (const char* id) { return host.parameters.getParameter (id)->getValue(); }

        /** The normalised value a parameter holds once set to `normalised` (its range has steps). */
        float stored (const char* id, float normalised)
        {
            auto* parameter = host.parameters.getParameter (id);
            return parameter->convertTo0to1 (parameter->convertFrom0to1 (normalised));
        }
        void set (const char* id, float normalised) { host.parameters.getParameter (id)->setValueNotifyingHost (normalised); }

        void bind (const char* id, int cc, int channel = 1, int value = 0)
        {
            learn.startLearning (id);
            learn.handleIncomingMidi (controllers ({ { channel, cc, value } }));
            learn.timerCallback();
        }
    };
}

//==============================================================================
TEST_F (MidiLearnTest, ArmingAndBinding)
{
    EXPECT_FALSE (learn.isLearning ("tone"));
    learn.startLearning ("noSuchParameter");
    EXPECT_FALSE (learn.isLearning ("noSuchParameter"));

    learn.startLearning ("tone");
    EXPECT_TRUE (learn.isLearning ("tone"));
    EXPECT_FALSE (learn.isLearning ("decay"));

    // Notes and other messages do not complete a learn; a block without controllers keeps it armed.
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    notes.addEvent (juce::MidiMessage::pitchWheel (1, 1000), 1);
    learn.handleIncomingMidi (notes);
    learn.handleIncomingMidi ({});
    EXPECT_TRUE (learn.isLearning ("tone"));

    // Arming another parameter replaces the target.
    learn.startLearning ("decay");
    EXPECT_TRUE (learn.isLearning ("decay"));
    EXPECT_FALSE (learn.isLearning ("tone"));

    // The completing message binds and is also the first value.
    set ("decay", 0.5f);
    learn.handleIncomingMidi (controllers ({ { 5, 10, 127 } }));
    EXPECT_FALSE (learn.isLearning ("decay"));
    EXPECT_EQ (learn.getMappedController ("decay"), 10);
    EXPECT_EQ (learn.getMappedController ("tone"), -1);
    EXPECT_FLOAT_EQ (value ("decay"), stored ("decay", 0.5f)); // applied only by the message thread
    learn.timerCallback();
    EXPECT_FLOAT_EQ (value ("decay"), 1.0f);

    // Cancelling disarms.
    learn.startLearning ("tone");
    learn.cancelLearning();
    EXPECT_FALSE (learn.isLearning ("tone"));
    learn.handleIncomingMidi (controllers ({ { 1, 11, 64 } }));
    EXPECT_EQ (learn.getMappedController ("tone"), -1);
}

TEST_F (MidiLearnTest, ValuesFromAnyChannelAppliedAsGestures)
{
    bind ("tone", 10, 1);
    Recorder recorder;
    host.parameters.getParameter ("tone")->addListener (&recorder);

    struct Case
    {
        int channel, value;
        float expected;
    };

    for (const auto& c : { Case { 5, 127, 1.0f }, Case { 1, 0, 0.0f }, Case { 16, 64, 64.0f / 127.0f } })
    {
        learn.handleIncomingMidi (controllers ({ { c.channel, 10, c.value } }));
        learn.timerCallback();
        EXPECT_FLOAT_EQ (value ("tone"), stored ("tone", c.expected)) << "channel " << c.channel << " value " << c.value;
    }

    EXPECT_EQ (recorder.values, 3);
    EXPECT_EQ (recorder.gestureStarts, 3);
    EXPECT_EQ (recorder.gestureEnds, 3);

    // Several values within one period: only the latest is applied, once.
    learn.handleIncomingMidi (controllers ({ { 1, 10, 20 }, { 2, 10, 30 } }));
    learn.handleIncomingMidi (controllers ({ { 3, 10, 40 } }));
    learn.timerCallback();
    EXPECT_FLOAT_EQ (value ("tone"), stored ("tone", 40.0f / 127.0f));
    EXPECT_EQ (recorder.values, 4);

    // Nothing pending: nothing applied.
    learn.timerCallback();
    EXPECT_EQ (recorder.values, 4);

    // Controller numbers of 128 and above are ignored; values above 127 are limited.
    learn.handleIncomingMidi (controllers ({ { 1, 200, 5 } }));
    learn.timerCallback();
    EXPECT_FLOAT_EQ (value ("tone"), stored ("tone", 40.0f / 127.0f));
    learn.handleIncomingMidi (controllers ({ { 1, 10, 200 } }));
    learn.timerCallback();
    EXPECT_FLOAT_EQ (value ("tone"), 1.0f);

    host.parameters.getParameter ("tone")->removeListener (&recorder);
}

TEST_F (MidiLearnTest, RelearningMovesBindings)
{
    bind ("tone", 10);
    bind ("tone", 20);
    EXPECT_EQ (learn.getMappedController ("tone"), 20);

    // Controller 10 is free again.
    set ("tone", 0.25f);
    learn.handleIncomingMidi (controllers ({ { 1, 10, 127 } }));
    learn.timerCallback();
    EXPECT_FLOAT_EQ (value ("tone"), stored ("tone", 0.25f));

    // Taking a controller from another parameter leaves that one unbound.
    bind ("decay", 20);
    EXPECT_EQ (learn.getMappedController ("decay"), 20);
    EXPECT_EQ (learn.getMappedController ("tone"), -1);

    learn.clearMapping ("decay");
    EXPECT_EQ (learn.getMappedController ("decay"), -1);
}

TEST_F (MidiLearnTest, TheTimerAppliesValuesOnTheMessageThread)
{
    bind ("tone", 74);
    learn.handleIncomingMidi (controllers ({ { 1, 74, 127 } }));

    TestSupport::pumpMessagesUntil ([&] { return value ("tone") == 1.0f; });

    EXPECT_FLOAT_EQ (value ("tone"), 1.0f);
}

TEST_F (MidiLearnTest, SaveAndLoadMappings)
{
    bind ("tone", 74);
    bind ("decay", 3);

    juce::ValueTree state ("Parameters");
    learn.saveMappings (state);
    const auto saved = state.getChildWithName ("MidiLearnMappings");
    ASSERT_TRUE (saved.isValid());
    ASSERT_EQ (saved.getNumChildren(), 2);
    EXPECT_EQ ((int) saved.getChild (0)["cc"], 3);
    EXPECT_EQ (saved.getChild (0)["param"].toString(), "decay");
    EXPECT_EQ ((int) saved.getChild (1)["cc"], 74);
    EXPECT_EQ (saved.getChild (1)["param"].toString(), "tone");

    // Through XML text into a fresh manager.
    MidiLearnManager restored (host.parameters);
    restored.loadMappings (juce::ValueTree::fromXml (saved.toXmlString()));
    EXPECT_EQ (restored.getMappedController ("decay"), 3);
    EXPECT_EQ (restored.getMappedController ("tone"), 74);

    // No bindings still writes the element.
    juce::ValueTree empty ("Parameters");
    MidiLearnManager (host.parameters).saveMappings (empty);
    EXPECT_TRUE (empty.getChildWithName ("MidiLearnMappings").isValid());
    EXPECT_EQ (empty.getChildWithName ("MidiLearnMappings").getNumChildren(), 0);
}

TEST_F (MidiLearnTest, LoadingIgnoresWhatItCannotUse)
{
    learn.loadMappings (juce::ValueTree::fromXml (
        "<MidiLearnMappings>"
        "<Map cc=\"200\" param=\"tone\"/>"
        "<Map cc=\"-1\" param=\"tone\"/>"
        "<Map cc=\"abc\" param=\"tone\"/>"
        "<Map param=\"tone\"/>"
        "<Map cc=\"5\" param=\"noSuchParameter\"/>"
        "<Map cc=\"6\" param=\"\"/>"
        "<Map cc=\"7\"/>"
        "<Other cc=\"8\" param=\"tone\"/>"
        "<Map cc=\"9\" param=\"tone\"/><Map cc=\"9\" param=\"decay\"/>"
        "<Map cc=\"3\" param=\"attack\"/><Map cc=\"7\" param=\"attack\"/>"
        "</MidiLearnMappings>"));

    EXPECT_EQ (learn.getMappedController ("tone"), -1);
    EXPECT_EQ (learn.getMappedController ("decay"), 9);

    // One parameter restored into two slots: the lowest is reported and cleared first.
    EXPECT_EQ (learn.getMappedController ("attack"), 3);
    learn.clearMapping ("attack");
    EXPECT_EQ (learn.getMappedController ("attack"), 7);

    // Learning state and pending values survive a load.
    learn.startLearning ("tone");
    learn.handleIncomingMidi (controllers ({ { 1, 9, 127 } })); // binds tone to 9, pending 127
    learn.startLearning ("decay");
    learn.loadMappings (juce::ValueTree::fromXml ("<MidiLearnMappings><Map cc=\"9\" param=\"release\"/></MidiLearnMappings>"));
    EXPECT_TRUE (learn.isLearning ("decay"));
    learn.timerCallback();
    EXPECT_FLOAT_EQ (value ("release"), 1.0f);

    // Malformed XML, a foreign element and an invalid tree all leave no bindings.
    for (const auto* text : { "<MidiLearnMappings><Map cc=\"9\" param=", "<Mappings><Map cc=\"9\" param=\"tone\"/></Mappings>", "" })
    {
        learn.loadMappings (juce::ValueTree::fromXml ("<MidiLearnMappings><Map cc=\"1\" param=\"tone\"/></MidiLearnMappings>"));
        ASSERT_EQ (learn.getMappedController ("tone"), 1);
        learn.loadMappings (juce::ValueTree::fromXml (text));
        EXPECT_EQ (learn.getMappedController ("tone"), -1) << text;
        EXPECT_EQ (learn.getMappedController ("release"), -1) << text;
    }
}

TEST_F (MidiLearnTest, AudioAndMessageThreadsTogether)
{
    // The audio thread records and completes learns while the message thread arms, applies,
    // clears and reloads; every binding must stay a whole parameter or nothing.
    std::atomic<bool> stop { false };

    std::thread audio ([&] {
        juce::uint8 value = 0;

        while (! stop)
        {
            const auto midi = controllers ({ { 1, 10, value }, { 2, 20, 127 - value }, { 3, 30, value } });
            learn.handleIncomingMidi (midi);
            value = (juce::uint8) ((value + 1) & 127);
        }
    });

    const char* ids[] = { "tone", "decay", "attack", "release" };

    for (int round = 0; round < 2000; ++round)
    {
        const char* id = ids[round % 4];
        learn.startLearning (id);
        learn.timerCallback();

        if (round % 7 == 0)
            learn.clearMapping (id);

        if (round % 50 == 0)
            learn.loadMappings (juce::ValueTree::fromXml ("<MidiLearnMappings><Map cc=\"10\" param=\"tone\"/></MidiLearnMappings>"));

        for (const auto* other : ids)
            learn.getMappedController (other);
    }

    stop = true;
    audio.join();
    learn.cancelLearning();
    learn.timerCallback();

    for (const auto* id : ids)
    {
        const int cc = learn.getMappedController (id);
        EXPECT_TRUE (cc == -1 || cc == 10 || cc == 20 || cc == 30) << id << " " << cc;
    }
}

// Values arrive only for bindings, which come only from an armed learn or a load: without either
// the timer rests, and a resting window wakes for one timer less.
TEST_F (MidiLearnTest, TheTimerRunsOnlyWhileABindingExistsOrALearnIsArmed)
{
    EXPECT_FALSE (learn.isTimerRunning());
    learn.startLearning ("tone");
    EXPECT_TRUE (learn.isTimerRunning());
    learn.cancelLearning();
    learn.timerCallback();
    EXPECT_FALSE (learn.isTimerRunning());

    bind ("tone", 74);
    EXPECT_TRUE (learn.isTimerRunning());
    learn.handleIncomingMidi (controllers ({ { 1, 74, 127 } }));
    learn.timerCallback();
    EXPECT_FLOAT_EQ (value ("tone"), 1.0f);
    EXPECT_TRUE (learn.isTimerRunning());

    juce::ValueTree state ("State");
    learn.saveMappings (state);
    learn.clearMapping ("tone");
    learn.timerCallback();
    EXPECT_FALSE (learn.isTimerRunning());

    MidiLearnManager loaded { host.parameters };
    EXPECT_FALSE (loaded.isTimerRunning());
    loaded.loadMappings (state.getChildWithName ("MidiLearnMappings"));
    EXPECT_TRUE (loaded.isTimerRunning());
}
