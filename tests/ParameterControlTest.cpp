/*
 * Exercises the behaviour that parameter controls share, through a minimal control which opens up
 * the protected methods. Wheel and key amounts are plain calculations and need no control. The
 * other tests build a parameter host first and the probe after it, so the probe is destroyed while
 * its parameter still exists. Committing an editor hides it at once but deletes it later through
 * the message queue, so the messages have to run before it counts as closed.
 */
#include "ComponentProbes.h"
#include "TestSupport.h"

#include "ui/foundation/ParameterControl.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // The smallest control on the shared skeleton: a component bound to "gain" (dB, −60 … 6).
    struct Probe : juce::Component, ParameterControl
    {
        // The layout behind the state must contain "gain", since the pointer is dereferenced
        // unchecked. The reference is declared before the attachment, which is built from it. The
        // attachment's callback is empty: the tests read the value from the host.
        explicit Probe (juce::AudioProcessorValueTreeState& state)
            : ParameterControl (static_cast<juce::Component&> (*this), state),
              parameter (*state.getParameter ("gain")),
              attachment (
                  parameter, [] (float) {}, state.undoManager)
        {
        }
        // Both steps belong here and not in the base class: the attachment a gesture may still use
        // is destroyed before the base, and the overrides can be called only while this is still a
        // Probe.
        ~Probe() override
        {
            endDragGesture();
            dropValueEditor();
        }

        // A fixed text, independent of the parameter, by which the test recognises what the editor
        // was opened with.
        juce::String valueEditorText() const override { return "-6"; }
        juce::Font valueEditorFont() const override { return juce::Font (10.0f); }
        juce::Justification valueEditorJustification() const override { return juce::Justification::centred; }
        // getFloatValue gives 0 for text without a number, so "abc" would set 0 dB if the commit
        // let it through.
        void applyTypedText (const juce::String& text) override { attachment.setValueAsCompleteGesture (text.getFloatValue()); }
        void valueEditorChanged (bool opened) override { changes.add (opened ? "opened" : "closed"); }

        using ParameterControl::arrowKeyAmount;
        using ParameterControl::beginDragGesture;
        using ParameterControl::endDragGesture;
        using ParameterControl::report;
        using ParameterControl::valueEditor;
        using ParameterControl::wheelAmount;

        juce::RangedAudioParameter& parameter;
        juce::ParameterAttachment attachment;
        // Records openings and closings in order, so an extra or missing notification shows.
        juce::StringArray changes;
    };
}

TEST (ParameterControl, WheelAndArrowKeyAmounts)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    auto wheel = TestSupport::wheel (0.25f);
    // 0.25 × 4 = 1; with shift the same turn gives a quarter of that, and a reversed wheel flips
    // the sign.
    EXPECT_FLOAT_EQ (Probe::wheelAmount ({}, wheel, 4.0f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ (Probe::wheelAmount (shift, wheel, 4.0f, 1.0f), 0.25f);
    wheel.isReversed = true;
    EXPECT_FLOAT_EQ (Probe::wheelAmount ({}, wheel, 4.0f, 1.0f), -1.0f);
    // A broken delta must count as no movement, or NaN would reach the parameter's value.
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        EXPECT_EQ (Probe::wheelAmount ({}, TestSupport::wheel (bad), 4.0f, 1.0f), 0.0f);

    EXPECT_FLOAT_EQ (Probe::arrowKeyAmount (juce::KeyPress (juce::KeyPress::rightKey), 1.0f, 0.1f), 1.0f);
    // Shift selects the second, finer amount and the down key makes it negative.
    EXPECT_FLOAT_EQ (Probe::arrowKeyAmount (juce::KeyPress (juce::KeyPress::downKey, shift, 0), 1.0f, 0.1f), -0.1f);
    EXPECT_EQ (Probe::arrowKeyAmount (juce::KeyPress ('x'), 1.0f, 0.1f), 0.0f);
}

TEST (ParameterControl, TypedTextNeedsADigitAndTheEditorGoesLater)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Probe probe (host.parameters);
    probe.openValueEditor();
    ASSERT_TRUE (probe.isValueEditorOpen());
    EXPECT_EQ (probe.valueEditor->getText(), "-6");

    probe.valueEditor->setText ("abc", false);
    probe.commitValueEditor (true);
    EXPECT_FLOAT_EQ (host.value ("gain"), host.defaultOf ("gain"));
    // The editor is hidden but still exists, so it can be read here; it goes once messages are
    // pumped.
    EXPECT_FALSE (probe.valueEditor->isVisible());
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return ! probe.isValueEditorOpen(); }));

    probe.openValueEditor();
    probe.valueEditor->setText ("-12", false);
    probe.commitValueEditor (true);
    // The editor object is still there, as no messages have run, yet this commit must neither set
    // a value nor add another "closed" to the list.
    probe.commitValueEditor (true); // a second commit finds the editor closed
    EXPECT_FLOAT_EQ (host.value ("gain"), -12.0f);
    EXPECT_EQ (probe.changes, juce::StringArray ({ "opened", "closed", "opened", "closed" }));
}

TEST (ParameterControl, DragGestureEndsOnceAndTheReadoutNeedsASink)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Probe probe (host.parameters);
    ComponentProbes::GestureCounter gestures (probe.parameter);
    probe.beginDragGesture (probe.attachment);
    probe.endDragGesture();
    // Ending twice has to be harmless: the probe's destructor ends the gesture once more.
    probe.endDragGesture();
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // Calling an empty std::function throws, so report must test the sink first.
    probe.report ("gain", "1", true); // no sink: nothing
    int reports = 0;
    probe.readoutSink = [&] (const juce::String&, const juce::String&, bool) { ++reports; };
    probe.report ("gain", "1", true);
    EXPECT_EQ (reports, 1);
}
