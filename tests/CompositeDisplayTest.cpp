/*
 * Sends real key and mouse events through a desktop window to a text dialog and to an on-screen
 * keyboard. The dialog fixture launches from an owner inside a panel and gathers confirmed texts
 * in one list, while the keyboard test builds its own driver.
 */
#include "DesktopDriver.h"
#include "TestSupport.h"

#include "ui/foundation/HouseDialog.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/VelmoKeyboardComponent.h"

#include <gtest/gtest.h>

namespace
{
    // An editor-like content with the house look, a panel and an owner inside it.
    struct DialogWindow : DesktopWindowTest
    {
        // Without a display, the skip raised in here keeps the test body from running, so the body
        // can use driver unchecked.
        void SetUp() override { showInWindow (600, 400, { 0, 0, 600, 400 }, owner, { 10, 10, 40, 20 }); }

        juce::Component::SafePointer<HouseDialog> open()
        {
            HouseDialog::launch (&owner, { "save moment", "a name", "save", "cancel", true, "my moment" },
                                 [this] (juce::String text) { results.push_back (text); });
            // Relies on the new dialog being the panel's last child; anything else there gives
            // null.
            return dynamic_cast<HouseDialog*> (panel.getChildComponent (panel.getNumChildComponents() - 1));
        }

        // Taken by reference, so each poll sees the pointer turn null once the dialog is deleted.
        static bool gone (const juce::Component::SafePointer<HouseDialog>& d)
        {
            return TestSupport::pumpMessagesUntil ([&] { return d == nullptr; }, 1000);
        }

        juce::Component owner;
        std::vector<juce::String> results;
    };
}

TEST_F (DialogWindow, TypedReturnConfirmsEscapeDismissesShiftReturnDoesNothing)
{
    auto dialog = open();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->textField.hasKeyboardFocus (false));

    EXPECT_TRUE (driver->key (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    // The condition never holds, so messages run for the whole wait and a wrongly started
    // dismissal could show.
    TestSupport::pumpMessagesUntil ([] { return false; }, 50);
    EXPECT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->dismissed);

    driver->key (juce::KeyPress ('x', {}, 'x')); // replaces the selected text
    driver->key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (gone (dialog));
    EXPECT_EQ (results, (std::vector<juce::String> { "x" }));

    dialog = open();
    driver->key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (gone (dialog));
    // Still the one text from the first dialog.
    EXPECT_EQ (results.size(), 1u);
}

TEST (KeyboardWindow, AClickOnAKeyPlaysItsNote)
{
    if (! DesktopDriver::haveDisplay())
        GTEST_SKIP() << "needs a display";
    juce::MidiKeyboardState state;
    VelmoKeyboardComponent keyboard (state);
    keyboard.setSize (1102, 65);
    keyboard.useEditorSettings();
    DesktopDriver driver (keyboard);
    const auto key = keyboard.getRectangleForKey (62);
    // Near the bottom edge, clear of the black keys that overlap the upper part of note 62, a
    // white key.
    const juce::Point<float> at { key.getCentreX(), key.getBottom() - 5.0f };
    driver.mouse (at, {});
    driver.mouse (at, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (state.isNoteOn (1, 62));
    driver.mouse (at, {});
    EXPECT_FALSE (state.isNoteOn (1, 62));
}
