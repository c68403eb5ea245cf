/*
 * Drives the velocity curve editor in a desktop window with mouse, wheel and key input, where the
 * results pass through the message loop. The driver takes points of the window's content, so
 * points of the editor go through inContent first. The outcome is read from the host's parameters.
 */
#include "DesktopDriver.h"
#include "TestSupport.h"

#include "core/ParameterIDs.h"
#include "ui/windows/VelocityCurveEditor.h"

#include <gtest/gtest.h>

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The editor at the response window's size, at (20, 20) of the window's content.
    struct VelocityWindow : DesktopWindowTest
    {
        void SetUp() override { showInWindow (400, 300, { 10, 10, 320, 200 }, editor, { 10, 10, 292, 158 }); }

        juce::Point<float> inContent (juce::Point<float> p) { return content.getLocalPoint (&editor, p); }
        float x() { return host.value (ParameterIDs::velCurveHandleX); }
        float y() { return host.value (ParameterIDs::velCurveHandleY); }

        TestSupport::ParameterHost host;
        VelocityCurveEditor editor { host.parameters };
    };
}

TEST_F (VelocityWindow, ARealDragMovesTheHandleAndTheWheelOnlyItsOutput)
{
    // The plot is 280 × 128 at (6, 6): the handle to (0.25, 0.75).
    driver->drag (inContent (editor.handlePosition()), inContent ({ 76.0f, 38.0f }), left);
    EXPECT_NEAR (x(), 0.25f, 1e-6f);
    EXPECT_NEAR (y(), 0.75f, 1e-6f);
    EXPECT_FALSE (editor.isDragging());

    // The handle's position is asked for again, as the drag has moved it. The notch adds 0.0039,
    // and 0.7539 lands on the 0.001 grid at 0.754.
    driver->wheel (inContent (editor.handlePosition()), 50.0f / 256.0f);
    EXPECT_NEAR (y(), 0.754f, 1e-6f);
    EXPECT_NEAR (x(), 0.25f, 1e-6f);
}

TEST_F (VelocityWindow, ARightClickOnThePlotOffersTheShapes)
{
    driver->click (inContent ({ 200.0f, 100.0f }), juce::ModifierKeys::rightButtonModifier);
    // The keys below need an open menu to go to, so the test stops here without one.
    ASSERT_NE (waitForMenu (editor), nullptr);
    EXPECT_FALSE (editor.isDragging());

    driver->key (juce::KeyPress (juce::KeyPress::downKey)); // "straight"
    driver->key (juce::KeyPress (juce::KeyPress::downKey)); // "lift the soft notes"
    driver->key (juce::KeyPress (juce::KeyPress::returnKey));
    // The choice arrives through the message loop, so the value is waited for.
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return juce::approximatelyEqual (x(), 0.35f); }));
    EXPECT_FLOAT_EQ (y(), 0.6f);
    EXPECT_EQ (editor.inValue(), 44);
    EXPECT_EQ (editor.outValue(), 76);
}
