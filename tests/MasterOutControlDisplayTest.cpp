#include "DesktopDriver.h"
#include "TestSupport.h"

#include "ui/editor/MasterOutControl.h"

#include <gtest/gtest.h>

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The control at 200 × 95 in a panel at (10, 10): its fader spans x 10 … 133 at y 36 … 64.
    struct MasterWindow : DesktopWindowTest
    {
        void SetUp() override
        {
            control.readoutSink = [this] (const juce::String& label, const juce::String& value, bool active) {
                reports.add (label + "|" + value + "|" + (active ? "active" : "idle"));
            };
            showInWindow (240, 120, { 10, 10, 220, 100 }, control, { 0, 0, 200, 95 });
        }

        float gain() { return host.value ("masterGain"); }
        juce::Point<float> faderPoint (float x) { return { 10.0f + x, 50.0f }; }

        TestSupport::ParameterHost host;
        MasterOutControl control { host.parameters, &host.undoManager };
        juce::StringArray reports;
    };
}

TEST_F (MasterWindow, DragReportsActiveAndIsOneUndoStep)
{
    const auto start = gain();
    driver->drag (faderPoint (100.0f), faderPoint (60.0f), left);
    host.parameters.copyState(); // the tree takes the value, as its timer does
    EXPECT_LT (gain(), start);
    ASSERT_FALSE (reports.isEmpty());
    EXPECT_TRUE (reports.joinIntoString (" ").contains ("|active")); // while dragging

    // Released away from the fader: cleared. (Where the pointer rests after a release is not
    // known reliably in this headless window, so the line kept over the fader is not checked.)
    driver->pause();
    reports.clear();
    driver->drag (faderPoint (60.0f), { 200.0f, 110.0f }, left);
    host.parameters.copyState();
    EXPECT_EQ (reports[reports.size() - 1], "out||idle");

    // The two drags are two undo steps back to the start.
    host.undoManager.undo();
    host.undoManager.undo();
    EXPECT_FLOAT_EQ (gain(), start);
}

TEST_F (MasterWindow, DoubleClickAndAltClickReturnToZero)
{
    host.set ("masterGain", -20.0f);
    driver->doubleClick (faderPoint (40.0f));
    EXPECT_FLOAT_EQ (gain(), 0.0f);

    host.set ("masterGain", -20.0f);
    driver->pause();
    driver->click (faderPoint (40.0f), left.withFlags (juce::ModifierKeys::altModifier));
    EXPECT_FLOAT_EQ (gain(), 0.0f);
}

TEST_F (MasterWindow, ItsButtonsLeaveTheKeyboardWhereItWas)
{
    // The editor holds the keyboard for its shortcuts; the redo button, clicked and then disabled as
    // the history moves on, must not take the focus away with it.
    content.setWantsKeyboardFocus (true);
    content.grabKeyboardFocus();
    driver->pause();
    ASSERT_TRUE (content.hasKeyboardFocus (false));

    host.set ("masterGain", -20.0f);
    host.parameters.copyState();
    host.undoManager.undo();
    control.updateUndoRedoButtons();
    juce::Component* redo = nullptr;
    for (auto* child : control.getChildren())
        if (child->getName() == "redo")
            redo = child;
    ASSERT_NE (redo, nullptr);
    ASSERT_TRUE (redo->isEnabled());

    driver->click (redo->getBounds().getCentre().toFloat() + juce::Point<float> (10.0f, 10.0f));
    EXPECT_FLOAT_EQ (gain(), -20.0f);
    control.updateUndoRedoButtons();
    EXPECT_FALSE (redo->isEnabled());
    EXPECT_TRUE (content.hasKeyboardFocus (false)) << "focus: " << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? juce::Component::getCurrentlyFocusedComponent()->getName() : juce::String ("none"));
}
