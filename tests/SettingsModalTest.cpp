#include "FakeLibraryActions.h"
#include "TestSupport.h"

#include "core/PluginSettings.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/windows/SettingsModal.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    // A button's click, delivered as the framework delivers it (posted, then dispatched).
    void press (juce::Button& button)
    {
        button.triggerClick();
        TestSupport::pumpMessagesUntil ([] { return false; }, 10);
    }

    juce::AudioProcessorValueTreeState::ParameterLayout mpeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "mpeMode", 1 }, "MPE mode", false));
        return layout;
    }

    // A value as the settings file on disk holds it (void when the key is not there).
    juce::var onDisk (const char* key)
    {
        const auto file = PluginSettings::settingsFile();
        const auto xml = juce::XmlDocument::parse (file);
        if (xml == nullptr)
            return {};
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");
        return {};
    }

    // The sheet's library actions, recorded in order; a located folder is saved as the editor saves it.
    struct SavingActions : FakeLibraryActions
    {
        bool useLibraryFolder (const juce::File& folder, bool save) override
        {
            FakeLibraryActions::useLibraryFolder (folder, save);
            return ! save || saveLibraryPath (folder.getFullPathName());
        }
    };

    // A sheet at the editor's design size, with its close requests and library actions recorded in
    // order in one list.
    struct SheetTest : ::testing::Test
    {
        explicit SheetTest (juce::AudioProcessorValueTreeState::ParameterLayout layout = mpeLayout()) : host (std::move (layout))
        {
            sheet = std::make_unique<SettingsModal> (host.parameters, actions);
            sheet->setBounds (0, 0, 1134, 680);
            sheet->onClose = [this] { actions.calls.add ("close"); };
        }

        void mouseDownAt (int x, int y)
        {
            sheet->mouseDown (TestSupport::mouseEvent (*sheet, { static_cast<float> (x), static_cast<float> (y) }));
        }

        juce::String callList() const { return actions.calls.joinIntoString (","); }

        TestSupport::ParameterHost host;
        SavingActions actions;
        std::unique_ptr<SettingsModal> sheet;
    };

    struct SheetWithoutMpeTest : SheetTest
    {
        SheetWithoutMpeTest() : SheetTest (TestSupport::fixtureLayout()) {}
    };
}

TEST_F (SheetTest, LaysTheCardAndItsControlsOutAtTheDesignSize)
{
    EXPECT_EQ (sheet->getCardArea(), juce::Rectangle<int> (193, 92, 748, 476));
    EXPECT_EQ (sheet->getCloseArea(), juce::Rectangle<int> (891, 92, 44, 44));
    EXPECT_EQ (sheet->getTabArea (0), juce::Rectangle<int> (217, 148, 102, 34));
    EXPECT_EQ (sheet->getTabArea (1), juce::Rectangle<int> (217, 182, 102, 34));

    const struct
    {
        juce::Component& control;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { sheet->mpeToggle, { 367, 168, 170, 24 } },
        { sheet->hostTuningToggle, { 367, 220, 170, 24 } },
        { sheet->cpuEcoToggle, { 367, 460, 170, 24 } },
        { sheet->locateButton, { 821, 309, 96, 22 } },
        { sheet->micChoiceButtons[0], { 367, 409, 52, 22 } },
        { sheet->micChoiceButtons[1], { 427, 409, 56, 22 } },
        { sheet->micChoiceButtons[2], { 491, 409, 104, 22 } },
        { sheet->micChoiceButtons[3], { 603, 409, 60, 22 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.control.getBounds(), c.bounds) << c.control.getName();
        EXPECT_TRUE (c.control.isVisible()) << c.control.getName();
        EXPECT_EQ (c.control.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor)) << c.control.getName();
    }

    // A sheet too small for its card squeezes the rows to nothing rather than below nothing.
    sheet->setBounds (0, 0, 40, 30);
    for (auto* control : { (juce::Component*) &sheet->mpeToggle, (juce::Component*) &sheet->locateButton,
                           (juce::Component*) &sheet->micChoiceButtons[3], (juce::Component*) &sheet->cpuEcoToggle })
        EXPECT_EQ (control->getHeight(), 0) << control->getName();
}

TEST_F (SheetTest, MicrophoneButtonsWriteOnlyAChangeAndNeverToggleThemselves)
{
    const auto onButtons = [this] {
        juce::String on;
        for (auto& b : sheet->micChoiceButtons)
            on << (b.getToggleState() ? "1" : "0");
        return on;
    };
    EXPECT_EQ (onButtons(), "1000");

    // The one already on: no write, no callback.
    press (sheet->micChoiceButtons[0]);
    EXPECT_TRUE (onDisk (PluginSettings::micLoadModeKey).isVoid());
    EXPECT_EQ (callList(), "");
    EXPECT_EQ (onButtons(), "1000");

    const struct
    {
        int button;
        juce::String stored, shown;
    } cases[] = { { 2, "2", "0010" }, { 3, "3", "0001" }, { 0, "0", "1000" }, { 1, "1", "0100" } };
    for (const auto& c : cases)
    {
        actions.calls.clear();
        press (sheet->micChoiceButtons[static_cast<size_t> (c.button)]);
        EXPECT_EQ (onDisk (PluginSettings::micLoadModeKey).toString(), c.stored) << c.button;
        EXPECT_EQ (onButtons(), c.shown) << c.button;
        EXPECT_EQ (callList(), "applyCpuEcoMode,reloadLibrary") << c.button;
    }

    // A second click on the one now on leaves the file alone.
    actions.calls.clear();
    const auto before = PluginSettings::settingsFile().loadFileAsString();
    press (sheet->micChoiceButtons[1]);
    EXPECT_EQ (PluginSettings::settingsFile().loadFileAsString(), before);
    EXPECT_EQ (callList(), "");
    EXPECT_EQ (sheet->getLibraryMessage(), "");
}

TEST_F (SheetTest, SwitchesFlipTheStoredValueAndReport)
{
    // "mtsFollow" counts as on when missing: the first click stores off.
    EXPECT_TRUE (sheet->hostTuningToggle.getToggleState());
    press (sheet->hostTuningToggle);
    EXPECT_EQ (onDisk (PluginSettings::mtsFollowKey).toString(), "0");
    EXPECT_FALSE (sheet->hostTuningToggle.getToggleState());
    EXPECT_EQ (callList(), "applyMtsFollow");
    press (sheet->hostTuningToggle);
    EXPECT_EQ (onDisk (PluginSettings::mtsFollowKey).toString(), "1");
    EXPECT_TRUE (sheet->hostTuningToggle.getToggleState());

    actions.calls.clear();
    EXPECT_FALSE (sheet->cpuEcoToggle.getToggleState());
    press (sheet->cpuEcoToggle);
    EXPECT_EQ (onDisk (PluginSettings::cpuEcoModeKey).toString(), "1");
    EXPECT_TRUE (sheet->cpuEcoToggle.getToggleState());
    EXPECT_EQ (callList(), "applyCpuEcoMode");

    // The switch follows the stored value even when it was changed behind the sheet's back.
    getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, false);
    sheet->cpuEcoToggle.setToggleState (true, juce::dontSendNotification);
    press (sheet->cpuEcoToggle);
    EXPECT_TRUE (sheet->cpuEcoToggle.getToggleState());
    EXPECT_EQ (onDisk (PluginSettings::cpuEcoModeKey).toString(), "1");
}

TEST_F (SheetTest, EveryOpeningReadsTheStoredChoicesAgain)
{
    getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, true);
    getPluginSettings().setValue (PluginSettings::mtsFollowKey, false);
    getPluginSettings().setValue (PluginSettings::micLoadModeKey, 3);
    saveLibraryPath ("/somewhere/Velmo Samples");

    sheet->showTab (1);
    sheet->setVisible (true);
    EXPECT_TRUE (sheet->cpuEcoToggle.getToggleState());
    EXPECT_FALSE (sheet->hostTuningToggle.getToggleState());
    EXPECT_TRUE (sheet->micChoiceButtons[3].getToggleState());
    EXPECT_FALSE (sheet->micChoiceButtons[0].getToggleState());
    EXPECT_EQ (sheet->getLibraryPathText(), "/somewhere/Velmo Samples");
    EXPECT_FALSE (sheet->cpuEcoToggle.isVisible()); // the about tab stayed active

    // The fade starts from nothing and eases in over 220 ms on the interface clock; closing has no fade.
    EXPECT_EQ (sheet->getAlpha(), 0.0f);
    sheet->setVisible (false);
    EXPECT_EQ (sheet->getAlpha(), 1.0f);
    EXPECT_EQ (sheet->getActiveTab(), 1);
}

TEST_F (SheetTest, BackdropIsMadeOnOpeningAndLetGoOnClosing)
{
    juce::Component window;
    window.setBounds (0, 0, 1134, 680);
    window.addChildComponent (*sheet);

    sheet->setVisible (true);
    ASSERT_TRUE (sheet->getBackdrop().isValid());
    EXPECT_EQ (sheet->getBackdrop().getBounds(), sheet->getLocalBounds());
    // The card's shadows fall below it: darker under the card's bottom edge than far beside it.
    const auto& backdrop = sheet->getBackdrop();
    EXPECT_LT (backdrop.getPixelAt (567, 580).getBrightness(), backdrop.getPixelAt (20, 580).getBrightness());

    sheet->setVisible (false);
    EXPECT_FALSE (sheet->getBackdrop().isValid());
    window.removeChildComponent (sheet.get());
}

TEST (SettingsModal, AboutNamesThisBuild)
{
    EXPECT_EQ (SettingsModal::versionLine, juce::String (juce::CharPointer_UTF8 ("1.0.3 \xc2\xb7 standalone")));
}

TEST_F (SheetTest, FadesInOverItsTimeOnTheInterfaceClock)
{
    static juce::uint32 now = 1000;
    setFoundationClock ([] { return now; });
    sheet->setVisible (true);
    EXPECT_EQ (sheet->getAlpha(), 0.0f);

    now += SettingsModal::fadeInMs / 2;
    TestSupport::pumpMessagesUntil ([this] { return sheet->getAlpha() > 0.0f; });
    EXPECT_NEAR (sheet->getAlpha(), 0.875f, 0.01f); // ease-out cubic at half time

    now += SettingsModal::fadeInMs;
    TestSupport::pumpMessagesUntil ([this] { return sheet->getAlpha() >= 1.0f; });
    EXPECT_EQ (sheet->getAlpha(), 1.0f);
    setFoundationClock (nullptr);
}

TEST_F (SheetTest, MpeSwitchIsTheUndoableParameter)
{
    auto* mpe = host.parameters.getParameter ("mpeMode");
    press (sheet->mpeToggle);
    EXPECT_EQ (mpe->getValue(), 1.0f);
    EXPECT_TRUE (sheet->mpeToggle.getToggleState());
    EXPECT_EQ (callList(), "");

    // The tree takes the change on its next flush, as one undoable step.
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this] { return host.undoManager.canUndo(); }));
    host.undoManager.undo();
    EXPECT_EQ (mpe->getValue(), 0.0f);
    TestSupport::pumpMessagesUntil ([this] { return ! sheet->mpeToggle.getToggleState(); });
    EXPECT_FALSE (sheet->mpeToggle.getToggleState());
}

TEST_F (SheetWithoutMpeTest, MpeSwitchWithoutItsParameterIsAPlainSwitch)
{
    press (sheet->mpeToggle);
    EXPECT_TRUE (sheet->mpeToggle.getToggleState());
    EXPECT_EQ (callList(), "");
}

TEST_F (SheetTest, AnUnwritableSettingsFileIsSaidAndTheChoiceStillHolds)
{
    // The settings folder becomes a plain file: no write can reach the settings file (even as root).
    const auto folder = PluginSettings::settingsFile().getParentDirectory();
    folder.deleteRecursively();
    folder.getParentDirectory().createDirectory();
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    press (sheet->cpuEcoToggle);
    EXPECT_EQ (sheet->getLibraryMessage(), SettingsModal::unsavedMessage);
    EXPECT_EQ (sheet->getLibraryMessage(), "couldn't save the settings file: this choice lasts until you quit");
    EXPECT_TRUE (getPluginSettings().getBoolValue (PluginSettings::cpuEcoModeKey, false));
    EXPECT_TRUE (sheet->cpuEcoToggle.getToggleState());
    EXPECT_EQ (callList(), "applyCpuEcoMode");

    actions.calls.clear();
    press (sheet->micChoiceButtons[2]);
    EXPECT_EQ (getPluginSettings().getIntValue (PluginSettings::micLoadModeKey, 0), 2);
    EXPECT_TRUE (sheet->micChoiceButtons[2].getToggleState());
    EXPECT_EQ (callList(), "applyCpuEcoMode,reloadLibrary");

    // A located library loads for the run, and the line says, as the banner does, that the folder
    // lasts until quitting (it is not cleared by the choice succeeding).
    ScriptedChooser chooser;
    const auto root = TestSupport::freshFolder ("unsaved-locate").getChildFile ("Velmo Samples");
    ASSERT_TRUE (root.getChildFile ("normal").getChildFile ("close").createDirectory());
    chooser.answerWith (root);
    actions.calls.clear();
    press (sheet->locateButton);
    EXPECT_EQ (callList(), "useLibraryFolder");
    EXPECT_EQ (sheet->getLibraryPathText(), root.getFullPathName());
    EXPECT_EQ (sheet->getLibraryMessage(), "couldn't save the settings file: this folder lasts until you quit");

    // Once the file can be written again the next choice saves everything held, and the line clears.
    ASSERT_TRUE (folder.deleteFile());
    ASSERT_TRUE (folder.createDirectory());
    press (sheet->hostTuningToggle);
    EXPECT_EQ (sheet->getLibraryMessage(), "");
    EXPECT_EQ (onDisk (PluginSettings::cpuEcoModeKey).toString(), "1");
    EXPECT_EQ (onDisk (PluginSettings::micLoadModeKey).toString(), "2");
    EXPECT_EQ (onDisk (PluginSettings::mtsFollowKey).toString(), "0");
}

// The folder the owner says holds for this run only (located through the banner, or filled by a
// download) is said under the path on every opening; a complaint about a folder just chosen comes
// first, and a save that succeeds takes the folder with it.
TEST_F (SheetTest, AFolderHeldForTheRunIsSaidUnderThePath)
{
    sheet->setLibraryFolderUnsaved (true);
    sheet->setVisible (true);
    EXPECT_EQ (sheet->getLibraryMessage(), SettingsModal::unsavedFolderMessage);
    TestSupport::paintComponent (*sheet);

    ScriptedChooser chooser;
    chooser.answerWith (TestSupport::freshFolder ("no-library-here"));
    press (sheet->locateButton);
    EXPECT_EQ (sheet->getLibraryMessage(), SettingsModal::noLibraryMessage);

    press (sheet->cpuEcoToggle);
    EXPECT_EQ (sheet->getLibraryMessage(), SettingsModal::noLibraryMessage);
    const auto root = TestSupport::freshFolder ("held-library");
    ASSERT_TRUE (root.getChildFile ("normal").getChildFile ("close").createDirectory());
    chooser.answerWith (root);
    press (sheet->locateButton);
    EXPECT_EQ (sheet->getLibraryMessage(), "");

    sheet->setLibraryFolderUnsaved (true);
    press (sheet->cpuEcoToggle);
    EXPECT_EQ (sheet->getLibraryMessage(), "");
}

TEST_F (SheetTest, PathRowShowsTheSavedFolderShortenedPastSixtyFourCodePoints)
{
    EXPECT_EQ (sheet->getLibraryPathText(), "not found");

    const auto path = [] (int length, juce::juce_wchar fill) { return "/" + juce::String::repeatedString (juce::String::charToString (fill), length - 1); };
    const auto a64 = path (64, 'a'), a65 = path (65, 'a'), e65 = path (65, 0xe9);
    const struct
    {
        juce::String in, shown;
    } cases[] = {
        { "", "" },
        { a64, a64 },
        { a65, a65.substring (0, 31) + ellipsis + a65.substring (34) },
        { e65, e65.substring (0, 31) + ellipsis + e65.substring (34) }, // counted in code points, not bytes
    };
    for (const auto& c : cases)
    {
        const auto shown = SettingsModal::shortenedPath (c.in);
        EXPECT_EQ (shown, c.shown) << c.in;
        EXPECT_LE (shown.length(), 64);
    }

    saveLibraryPath (a65);
    sheet->showTab (0);
    EXPECT_EQ (sheet->getLibraryPathText(), a65);
}

TEST_F (SheetTest, LocateTakesALibraryRootAndComplainsAboutAnyOtherFolder)
{
    ScriptedChooser chooser;
    const auto parent = TestSupport::freshFolder ("settings-locate");
    const auto root = parent.getChildFile ("Velmo Samples");
    ASSERT_TRUE (root.getChildFile ("normal").getChildFile ("close").createDirectory());
    const auto wrong = TestSupport::freshFolder ("settings-no-library");

    chooser.answerWith (wrong);
    press (sheet->locateButton);
    ASSERT_EQ (chooser.launches.size(), 1u);
    EXPECT_EQ (chooser.launches[0].title, "locate the velmo sample library");
    EXPECT_EQ (chooser.launches[0].start, juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    EXPECT_EQ (sheet->getLibraryMessage(), "that folder doesn't contain the velmo library");
    EXPECT_EQ (callList(), "");
    EXPECT_EQ (loadLibraryPath(), juce::File());

    chooser.answerWith (parent);
    press (sheet->locateButton);
    EXPECT_EQ (callList(), "useLibraryFolder");
    EXPECT_EQ (sheet->getLibraryMessage(), "");
    EXPECT_EQ (sheet->getLibraryPathText(), root.getFullPathName());

    // A cancelled chooser changes nothing; a result after the sheet went is dropped.
    chooser.cancel();
    press (sheet->locateButton);
    EXPECT_EQ (callList(), "useLibraryFolder");
    chooser.answerLater = true;
    chooser.answerWith (wrong);
    press (sheet->locateButton);
    sheet.reset();
    chooser.deliver();
}

TEST_F (SheetTest, ClicksAndEscapeRouteAsTheCardShows)
{
    const struct
    {
        int x, y;
        juce::String calls;
        int tab;
    } cases[] = {
        { 913, 114, "close", 0 }, // the close glyph
        { 250, 199, "", 1 },      // the "about" tab
        { 250, 165, "", 0 },      // the "general" tab
        { 700, 540, "", 0 },      // the card's empty part
        { 100, 100, "close", 0 }, // outside the card
        { 1000, 600, "close", 0 },
    };
    for (const auto& c : cases)
    {
        actions.calls.clear();
        mouseDownAt (c.x, c.y);
        EXPECT_EQ (callList(), c.calls) << c.x << ", " << c.y;
        EXPECT_EQ (sheet->getActiveTab(), c.tab) << c.x << ", " << c.y;
        EXPECT_EQ (sheet->cpuEcoToggle.isVisible(), c.tab == 0) << c.x << ", " << c.y;
    }

    const struct
    {
        juce::ModifierKeys mods;
        bool closes;
    } keys[] = {
        { {}, true },
        { juce::ModifierKeys::ctrlModifier, false },
        { juce::ModifierKeys::shiftModifier, false },
        { juce::ModifierKeys::altModifier, false },
    };
    for (const auto& k : keys)
    {
        actions.calls.clear();
        EXPECT_EQ (sheet->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, k.mods, 0)), k.closes);
        EXPECT_EQ (callList(), k.closes ? "close" : "");
    }
    EXPECT_FALSE (sheet->keyPressed (juce::KeyPress ('a')));
}
