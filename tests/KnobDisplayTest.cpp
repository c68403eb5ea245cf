/*
 * Sends clicks, drags, wheel turns and keys through a real window, so that JUCE's own routing
 * between the slider, the knob and its parents takes part. A fixture builds the window and places
 * the knob before each test, and the driver aims at fixed points in window coordinates.
 */
#include "ComponentProbes.h"
#include "DesktopDriver.h"
#include "TestSupport.h"

#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // A content with the house look holding a panel that holds the knob (dial 100 at (20, 20)).
    struct KnobWindow : DesktopWindowTest
    {
        // The panel sits at (10, 10) and the knob at (10, 10) inside it, so the knob starts at
        // (20, 20) in the window. Its dial centre is then (70, 70), and (70, 130) falls on the
        // label. Moving either rectangle means moving both points.
        void SetUp() override { showInWindow (300, 240, { 10, 10, 200, 200 }, knob, { 10, 10, 100, 136 }); }

        float tone() { return host.value ("tone"); }

        static constexpr juce::Point<float> dial { 70.0f, 70.0f };
        static constexpr juce::Point<float> labelPoint { 70.0f, 130.0f };

        // Declared before the knob, which is built on its parameters and must be destroyed first.
        TestSupport::ParameterHost host;
        KnobComponent knob { host.parameters, "tone", "Tone", {}, KnobComponent::noAccent };
    };

}

// The slider hands a wheel event up to the knob and also reports it as the knob's listener.
TEST_F (KnobWindow, OneWheelEventIsOneStep)
{
    // If both routes applied the event, one turn would give 0.54 instead of 0.52. The label has no
    // slider under it, so the second turn tests the direct route.
    driver->wheel (dial, 1.0f);
    EXPECT_FLOAT_EQ (tone(), 0.52f);
    driver->wheel (labelPoint, 1.0f);
    EXPECT_FLOAT_EQ (tone(), 0.54f);
}

TEST_F (KnobWindow, DragUpAndFineDrag)
{
    // Seventeen pixels up are worth 0.1, or 170 pixels for the whole range, and shift cuts that to
    // a tenth.
    driver->drag (dial, dial - juce::Point<float> (0.0f, 17.0f), left);
    EXPECT_NEAR (tone(), 0.6f, 1e-6f);
    // JUCE joins presses that are close in time and place into a multiple click; the pause keeps
    // the second drag separate.
    driver->pause();
    driver->drag (dial, dial - juce::Point<float> (0.0f, 17.0f), left.withFlags (juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (tone(), 0.61f, 1e-6f);
}

TEST_F (KnobWindow, DoubleClickThenEscapeAndAltClickKeepTheValue)
{
    host.set ("tone", 0.8f);
    driver->doubleClick (dial);
    ASSERT_TRUE (knob.isValueEditorOpen());
    EXPECT_FLOAT_EQ (tone(), 0.8f);
    driver->key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return ! knob.isValueEditorOpen(); }));
    EXPECT_FLOAT_EQ (tone(), 0.8f);

    driver->pause();
    driver->click (dial, left.withFlags (juce::ModifierKeys::altModifier));
    EXPECT_FLOAT_EQ (tone(), 0.8f);
}

TEST_F (KnobWindow, RightAndCtrlDragsMoveNothing)
{
    ComponentProbes::GestureCounter gestures (*host.parameters.getParameter ("tone"));
    for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                             left.withFlags (juce::ModifierKeys::ctrlModifier) })
    {
        driver->pause();
        driver->drag (dial, dial - juce::Point<float> (0.0f, 17.0f), mods);
        juce::PopupMenu::dismissAllActiveMenus();
        // The condition is never true, so this runs messages for the full time limit and lets a
        // dismissed menu go away before the next drag.
        TestSupport::pumpMessagesUntil ([] { return false; }, 30);
        EXPECT_FLOAT_EQ (tone(), 0.5f);
    }
    EXPECT_EQ (gestures.begun, 0);
}

TEST_F (KnobWindow, ArrowsAreTakenOnlyWhileActive)
{
    driver->click (labelPoint);
    // Passing false asks whether the knob itself has the focus, not one of its children; the key
    // tests below mean nothing without it.
    ASSERT_TRUE (knob.hasKeyboardFocus (false));
    EXPECT_TRUE (driver->key (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FLOAT_EQ (tone(), 0.52f);
    knob.setInactive (true);
    EXPECT_FALSE (driver->key (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_FLOAT_EQ (tone(), 0.52f);
}

TEST_F (KnobWindow, ContextMenuOpensInsideThePanelThatHoldsTheKnob)
{
    host.set ("tone", 0.9f);
    driver->click (dial, juce::ModifierKeys::rightButtonModifier);
    EXPECT_NE (waitForMenu (knob), nullptr);
}
