#include "DesktopDriver.h"
#include "FakeLibraryActions.h"
#include "TestSupport.h"

#include "core/PluginSettings.h"
#include "ui/windows/SettingsModal.h"

#include <gtest/gtest.h>

namespace
{
    // The sheet over a window of the design size, with the house look, on the plug-in's own
    // parameters; its close requests and library actions are recorded in order in one list.
    struct SheetWindow : DesktopWindowTest
    {
        void SetUp() override
        {
            sheet.onClose = [this] { actions.calls.add ("close"); };
            showInWindow (1134, 680, { 0, 0, 1134, 680 }, sheet, { 0, 0, 1134, 680 });
        }

        void clickOn (juce::Component& c)
        {
            driver->pause();
            driver->click (content.getLocalPoint (&c, c.getLocalBounds().toFloat().getCentre()));
            TestSupport::pumpMessagesUntil ([] { return false; }, 20);
        }

        void clickAt (juce::Point<int> p)
        {
            driver->pause();
            driver->click (content.getLocalPoint (&sheet, p.toFloat()));
            TestSupport::pumpMessagesUntil ([] { return false; }, 20);
        }

        // Whether the settings file on disk holds the key with that value.
        static bool saved (const char* key, const juce::String& value)
        {
            return PluginSettings::settingsFile().loadFileAsString().contains ("name=\"" + juce::String (key) + "\" val=\"" + value + "\"");
        }

        // Hands over the calls recorded so far.
        juce::String takeCalls()
        {
            const auto list = actions.calls.joinIntoString (",");
            actions.calls.clear();
            return list;
        }

        TestSupport::ParameterHost host;
        FakeLibraryActions actions;
        SettingsModal sheet { host.parameters, actions };
    };
}

TEST_F (SheetWindow, RealClicksReachEveryControl)
{
    ASSERT_TRUE (sheet.mpeToggle.isShowing());

    // MPE mode is the parameter, undoable; nothing else is written or reported.
    ASSERT_EQ (host.value ("mpeMode"), 0.0f);
    clickOn (sheet.mpeToggle);
    EXPECT_EQ (host.value ("mpeMode"), 1.0f);
    EXPECT_TRUE (sheet.mpeToggle.getToggleState());
    EXPECT_EQ (takeCalls(), "");

    clickOn (sheet.hostTuningToggle);
    EXPECT_TRUE (saved (PluginSettings::mtsFollowKey, "0"));
    EXPECT_FALSE (sheet.hostTuningToggle.getToggleState());
    EXPECT_EQ (takeCalls(), "applyMtsFollow");

    clickOn (sheet.micChoiceButtons[2]);
    EXPECT_TRUE (saved (PluginSettings::micLoadModeKey, "2"));
    EXPECT_TRUE (sheet.micChoiceButtons[2].getToggleState());
    EXPECT_FALSE (sheet.micChoiceButtons[0].getToggleState());
    EXPECT_EQ (takeCalls(), "applyCpuEcoMode,reloadLibrary");

    // The pill already on: the file stays as it is and nobody is told.
    const auto before = PluginSettings::settingsFile().loadFileAsString();
    clickOn (sheet.micChoiceButtons[2]);
    EXPECT_EQ (PluginSettings::settingsFile().loadFileAsString(), before);
    EXPECT_TRUE (sheet.micChoiceButtons[2].getToggleState());
    EXPECT_EQ (takeCalls(), "");

    clickOn (sheet.cpuEcoToggle);
    EXPECT_TRUE (saved (PluginSettings::cpuEcoModeKey, "1"));
    EXPECT_TRUE (sheet.cpuEcoToggle.getToggleState());
    EXPECT_EQ (takeCalls(), "applyCpuEcoMode");

    ScriptedChooser chooser;
    chooser.cancel();
    clickOn (sheet.locateButton);
    ASSERT_EQ (chooser.launches.size(), 1u);
    EXPECT_EQ (chooser.launches[0].title, SettingsModal::chooserTitle);
    EXPECT_EQ (takeCalls(), "");
    EXPECT_EQ (sheet.getLibraryMessage(), "");
}

TEST_F (SheetWindow, TabsTheCardTheCloseGlyphOutsideAndEscape)
{
    clickAt (sheet.getTabArea (1).getCentre());
    EXPECT_EQ (sheet.getActiveTab(), 1);
    EXPECT_FALSE (sheet.cpuEcoToggle.isVisible());
    clickAt (sheet.getTabArea (0).getCentre());
    EXPECT_EQ (sheet.getActiveTab(), 0);
    EXPECT_TRUE (sheet.cpuEcoToggle.isShowing());

    // The card's empty parts keep it open; the close glyph and the dark outside close it.
    clickAt ({ 700, 540 });
    EXPECT_EQ (takeCalls(), "");
    clickAt (sheet.getCloseArea().getCentre());
    EXPECT_EQ (takeCalls(), "close");
    clickAt ({ 100, 100 });
    EXPECT_EQ (takeCalls(), "close");

    // Escape through the window's peer, to whatever holds the focus inside the sheet.
    sheet.grabKeyboardFocus();
    driver->key (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0));
    EXPECT_EQ (takeCalls(), "");
    driver->key (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (takeCalls(), "close");
}

// The folder dialog takes the keyboard focus with it; when it closes, chosen or cancelled, the
// sheet has it back, so that Escape closes the sheet without a click first.
TEST_F (SheetWindow, TheFolderDialogGivesTheFocusBackToTheSheet)
{
    const auto library = TestSupport::freshFolder ("dialog-library");
    ASSERT_TRUE (library.getChildFile ("normal").getChildFile ("close").createDirectory());
    ASSERT_TRUE (saveLibraryPath (library.getFullPathName())); // the dialog opens in it
    FrameworkFolderDialog dialog;

    for (const juce::String button : { "Cancel", "Open" })
    {
        SCOPED_TRACE (button);
        clickOn (sheet.locateButton);
        ASSERT_TRUE (dialog.press (button));
        EXPECT_TRUE (sheet.hasKeyboardFocus (true));
        driver->key (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_EQ (takeCalls(), button == "Open" ? "useLibraryFolder,close" : "close");
    }
}
