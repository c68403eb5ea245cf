/*
 * Drives the envelope editor with mouse and keyboard input sent to a window that holds it, where
 * the sibling tests call its handlers directly. The fixture shows the editor, converts handle
 * positions to the window's content and reads the parameters back through the host. Menus and text
 * editors come and go by way of messages, so the tests pump the queue until the expected state
 * appears.
 */
#include "DesktopDriver.h"
#include "TestSupport.h"

#include "core/ParameterIDs.h"
#include "ui/windows/EnvelopeCurveEditor.h"

#include <gtest/gtest.h>

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The editor at the response window's size, at (20, 20) of the window's content.
    struct EnvelopeWindow : DesktopWindowTest
    {
        // The editor sits at (10, 10) in a holder that is itself at (10, 10).
        void SetUp() override { showInWindow (400, 300, { 10, 10, 320, 200 }, editor, { 10, 10, 292, 158 }); }

        // The driver takes points in the window's content, while the editor reports handles in its
        // own coordinates.
        juce::Point<float> inContent (juce::Point<float> p) { return content.getLocalPoint (&editor, p); }
        juce::Point<float> handle (EnvelopeCurveEditor::Handle h) { return inContent (editor.handlePosition (h)); }
        float value (const char* id) { return host.value (id); }
        void type (const juce::String& text)
        {
            // The character goes in as the key press's text as well as its code, since a text
            // editor inserts the text character.
            for (auto c : text)
                driver->key (juce::KeyPress (static_cast<int> (c), {}, c));
        }

        // Declared before the editor, which is built on its parameters and must be destroyed
        // first.
        TestSupport::ParameterHost host;
        EnvelopeCurveEditor editor { host.parameters };
    };
}

TEST_F (EnvelopeWindow, ARealDragMovesTheDecaysEndAndRescalesAtTheRelease)
{
    const auto span = editor.getTimeSpan();
    const auto from = handle (EnvelopeCurveEditor::decayEnd);
    // 25.6 px up is a fifth of the 128 px plot, which lifts the sustain from 0.6 to 0.8.
    driver->drag (from, from + juce::Point<float> (30.0f, -25.6f), left);
    EXPECT_GT (value (ParameterIDs::decay), 0.5f);
    EXPECT_NEAR (value (ParameterIDs::sustain), 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ (value (ParameterIDs::attack), 0.015f);
    EXPECT_GT (editor.getTimeSpan(), span);
    EXPECT_EQ (editor.getSelectedHandle(), EnvelopeCurveEditor::decayEnd);
    EXPECT_EQ (editor.labelFor (2).getText(), "80%");

    // The arrows now move the decay's end.
    EXPECT_TRUE (driver->key (juce::KeyPress (juce::KeyPress::downKey)));
    // One arrow press is 0.05 of the level.
    EXPECT_NEAR (value (ParameterIDs::sustain), 0.75f, 1e-5f);
}

TEST_F (EnvelopeWindow, ARightClickOpensTheHandlesMenuAndItsFirstItemResetsTheHandle)
{
    host.set (ParameterIDs::attack, 0.3f);
    // Moved off its default too, so a reset that went beyond the attack would show.
    host.set (ParameterIDs::decay, 2.0f);
    driver->click (handle (EnvelopeCurveEditor::peak), juce::ModifierKeys::rightButtonModifier);
    ASSERT_NE (waitForMenu (editor), nullptr);
    EXPECT_EQ (editor.getSelectedHandle(), EnvelopeCurveEditor::none); // no drag started

    // The first press of the down key highlights the first item that can be chosen, and return
    // picks it.
    driver->key (juce::KeyPress (juce::KeyPress::downKey)); // "reset attack"
    driver->key (juce::KeyPress (juce::KeyPress::returnKey));
    // The menu's result arrives as a later message, so the value is waited for.
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return juce::approximatelyEqual (value (ParameterIDs::attack), 0.015f); }));
    EXPECT_FLOAT_EQ (value (ParameterIDs::decay), 2.0f);
}

TEST_F (EnvelopeWindow, TypingIntoTheAttackLabelSetsTheAttack)
{
    // Away from its default of 0.5, so that a double-click reaching the editor behind the label,
    // which resets the envelope, would be noticed.
    host.set (ParameterIDs::decay, 2.0f);
    auto& label = editor.labelFor (0);
    driver->doubleClick (content.getLocalPoint (&label, label.getLocalBounds().getCentre().toFloat()));
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { return label.getCurrentTextEditor() != nullptr; }));
    EXPECT_FLOAT_EQ (value (ParameterIDs::decay), 2.0f); // the double-click reset nothing

    type ("250");
    driver->key (juce::KeyPress (juce::KeyPress::returnKey));
    // Return closes the text editor; a bare 250 is read as milliseconds.
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return label.getCurrentTextEditor() == nullptr; }));
    EXPECT_FLOAT_EQ (value (ParameterIDs::attack), 0.25f);
    EXPECT_EQ (label.getText(), "250 ms");
}
