/*
 * Drags the handles of both curve editors with real mouse input and checks the parameters behind
 * them, then takes the drags back one at a time. The fixture shows the window and empties the undo
 * history before the test begins. After a gesture the parameter tree is flushed, which puts its
 * changes into the history before the next gesture starts. The closing undos therefore see exactly
 * two steps, newest first.
 */
#include "DesktopDriver.h"
#include "TestSupport.h"

#include "core/MicrotuningManager.h"
#include "core/ParameterIDs.h"
#include "ui/windows/ResponseWindow.h"

#include <gtest/gtest.h>

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The response window over a face of 1134 × 585 in a desktop window: real mouse dispatch finds
    // the curve editors through the window and its card.
    struct ResponseOnDesktop : DesktopWindowTest
    {
        void SetUp() override
        {
            showInWindow (1134, 585, { 0, 0, 1134, 585 }, window, { 0, 0, 1134, 585 });
            // The flush must come before the clearing: changes still waiting in the tree would
            // otherwise enter the history later and count as an extra undo step.
            host.parameters.copyState();
            host.undoManager.clearUndoHistory();
        }

        juce::Point<float> inContent (juce::Component& c, juce::Point<float> p) { return content.getLocalPoint (&c, p); }
        float value (const char* id) { return host.value (id); }
        // The tree's own timer flushes its changes into the history between gestures.
        void flush() { host.parameters.copyState(); }

        TestSupport::ParameterHost host;
        MicrotuningManager tuning;
        ResponseWindow window { host.parameters, tuning };
    };
}

TEST_F (ResponseOnDesktop, RealDragsOnBothCurvesAreOneUndoStepEach)
{
    const auto attack = value (ParameterIDs::attack), decay = value (ParameterIDs::decay), sustain = value (ParameterIDs::sustain);
    const auto handleX = value (ParameterIDs::velCurveHandleX), handleY = value (ParameterIDs::velCurveHandleY);

    auto& envelope = window.envelopeEditor;
    const auto decayEnd = inContent (envelope, envelope.handlePosition (EnvelopeCurveEditor::decayEnd));
    // Screen y grows downwards, so +30 in x lengthens the decay and −25.6 in y raises the sustain,
    // both in one gesture.
    driver->drag (decayEnd, decayEnd + juce::Point<float> (30.0f, -25.6f), left);
    flush();
    // Kept for the check after the first undo, which must leave the envelope at these dragged
    // values and not at the starting ones.
    const auto draggedDecay = value (ParameterIDs::decay), draggedSustain = value (ParameterIDs::sustain);
    EXPECT_GT (draggedDecay, decay);
    EXPECT_GT (draggedSustain, sustain);
    EXPECT_FLOAT_EQ (value (ParameterIDs::attack), attack);

    driver->pause();
    auto& velocity = window.velocityEditor;
    const auto handle = inContent (velocity, velocity.handlePosition());
    // Moves the handle left and up, so the x parameter falls while the y parameter rises.
    driver->drag (handle, handle + juce::Point<float> (-40.0f, -30.0f), left);
    flush();
    EXPECT_LT (value (ParameterIDs::velCurveHandleX), handleX);
    EXPECT_GT (value (ParameterIDs::velCurveHandleY), handleY);
    EXPECT_FLOAT_EQ (value (ParameterIDs::decay), draggedDecay);

    // One undo takes back the velocity drag alone, the next the envelope drag, both sustain and decay.
    host.undoManager.undo();
    EXPECT_FLOAT_EQ (value (ParameterIDs::velCurveHandleX), handleX);
    EXPECT_FLOAT_EQ (value (ParameterIDs::velCurveHandleY), handleY);
    EXPECT_FLOAT_EQ (value (ParameterIDs::decay), draggedDecay);
    EXPECT_FLOAT_EQ (value (ParameterIDs::sustain), draggedSustain);

    host.undoManager.undo();
    EXPECT_FLOAT_EQ (value (ParameterIDs::decay), decay);
    EXPECT_FLOAT_EQ (value (ParameterIDs::sustain), sustain);
    EXPECT_FALSE (host.undoManager.canUndo());
}
