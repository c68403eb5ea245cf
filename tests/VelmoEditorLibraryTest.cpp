// The editor's side of getting the library: what its timer hands the library banner, and what it
// makes of the banner's requests.

#include "BlockedSettingsFolder.h"
#include "FakeLibraryActions.h"
#include "TestSupport.h"
#include "VelmoEditorTestAccess.h"

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "ui/editor/VelmoEditor.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // An editor on a processor without a library, without the embedded images.
    struct EditorLibraryTest : ::testing::Test
    {
        EditorLibraryTest() { setResourceLookup (&findNoResource); }
        ~EditorLibraryTest() override
        {
            editor.reset();
            setResourceLookup (nullptr);
        }

        // Ticks the editor's timer, dispatching messages between ticks, until the condition holds.
        bool tickUntil (const std::function<bool()>& done, int timeoutMs = 60000)
        {
            return TestSupport::pumpMessagesUntil (
                [&] {
                    editor->timerCallback();
                    return done();
                },
                timeoutMs);
        }

        VelmoProcessor processor;
        std::unique_ptr<VelmoEditor> editor = std::make_unique<VelmoEditor> (processor);
        LibraryBanner& banner = VelmoEditorTestAccess::libraryBanner (*editor);
    };

    void makeFolders (const juce::File& root, std::initializer_list<const char*> paths)
    {
        for (const auto* path : paths)
            root.getChildFile (path).createDirectory();
    }
}

TEST (EditorLibraryStatus, LoadPercentRoundsHalfUpWithinTheRange)
{
    const std::pair<float, int> cases[] = { { 0.0f, 0 }, { 0.125f, 13 }, { 0.124f, 12 }, { 1.0f, 100 }, { 1.5f, 100 }, { -0.2f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (const auto& [progress, percent] : cases)
        EXPECT_EQ (VelmoEditor::loadPercentOf (progress), percent) << progress;
}

TEST (EditorLibraryStatus, NewerContentIsTheTwoBanksAndTheTwoTextureSets)
{
    const auto complete = TestSupport::freshFolder ("complete");
    makeFolders (complete, { "halfspeed/close", "vinyl/close", "atmos/textures/jouset", "atmos/textures/usva" });
    const auto noUsva = TestSupport::freshFolder ("no-usva");
    makeFolders (noUsva, { "halfspeed/close", "vinyl/close", "atmos/textures/jouset" });
    const auto vinylFile = TestSupport::freshFolder ("vinyl-file");
    makeFolders (vinylFile, { "halfspeed/close", "vinyl", "atmos/textures/jouset", "atmos/textures/usva" });
    vinylFile.getChildFile ("vinyl/close").replaceWithText ("a file");

    EXPECT_FALSE (VelmoEditor::lacksNewerContent (complete));
    EXPECT_TRUE (VelmoEditor::lacksNewerContent (noUsva));
    EXPECT_TRUE (VelmoEditor::lacksNewerContent (vinylFile));
    EXPECT_FALSE (VelmoEditor::lacksNewerContent (juce::File()));
    EXPECT_FALSE (VelmoEditor::lacksNewerContent (complete.getChildFile ("missing")));
}

TEST_F (EditorLibraryTest, NoLibraryShowsTheBannerWithLocateAndDownload)
{
    // Shown from the editor's opening, and still after a tick.
    EXPECT_TRUE (banner.isVisible());
    editor->timerCallback();

    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getLibraryStatus(), LibraryBanner::missing);
    EXPECT_TRUE (banner.locateButton.isVisible());
    EXPECT_TRUE (banner.downloadButton.isVisible());
    EXPECT_FALSE (banner.stopButton.isVisible());
    EXPECT_EQ (banner.currentLine().text, "the sound library isn't here yet");
}

TEST_F (EditorLibraryTest, LocatingTheLibrarySavesItLoadsItAndHidesTheBanner)
{
    ScriptedChooser chooser;
    const auto parent = TestSupport::freshFolder ("located-parent");
    const auto library = parent.getChildFile ("Velmo Samples");
    ASSERT_TRUE (TestSupport::makeLibrary (library));
    editor->timerCallback();

    // A folder without the library: the note, nothing saved.
    chooser.answerWith (TestSupport::freshFolder ("empty-choice"));
    banner.locateButton.triggerClick();
    TestSupport::pumpMessagesUntil ([] { return false; }, 10);
    editor->timerCallback();
    EXPECT_EQ (banner.currentLine().text, "that folder doesn't hold the sound library");
    EXPECT_TRUE (loadLibraryPath().getFullPathName().isEmpty());

    // Its parent: the root under it is saved and loads.
    chooser.answerWith (parent);
    banner.locateButton.triggerClick();
    TestSupport::pumpMessagesUntil ([] { return false; }, 10);
    EXPECT_EQ (loadLibraryPath(), library);

    ASSERT_TRUE (tickUntil ([&] { return banner.getLibraryStatus() == LibraryBanner::ready; }));
    EXPECT_TRUE (banner.getNote().isEmpty());

    // Once loaded, the saved folder is checked for newer content: the banner stays only to offer it.
    editor->timerCallback();
    const auto offered = VelmoEditor::lacksNewerContent (library);
    EXPECT_EQ (banner.offersUpdate(), offered);
    EXPECT_EQ (banner.isVisible(), offered);
    if (offered)
    {
        EXPECT_EQ (banner.downloadButton.getButtonText(), "download the update");
    }
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this] { return ! processor.areLoopLoadersBusy(); }, 30000));
}

// A library located through the banner while the settings file cannot be written holds for this
// run only. The settings sheet opened afterwards says so under the folder, in the banner's words,
// until a choice on the sheet can save the file (and the folder with it): then both say nothing.
TEST_F (EditorLibraryTest, TheSheetSaysWhatTheBannerSaidOfAFolderThatCouldNotBeSaved)
{
    ScriptedChooser chooser;
    const auto library = TestSupport::sharedLibrary();
    BlockedSettingsFolder blocked;
    ASSERT_TRUE (blocked.isBlocked());
    chooser.answerWith (library);
    banner.locateButton.triggerClick();
    TestSupport::pumpMessagesUntil ([] { return false; }, 10);
    editor->timerCallback();
    EXPECT_EQ (banner.getNote(), "couldn't save the settings file: this folder lasts until you quit");

    auto& sheet = VelmoEditorTestAccess::settingsSheet (*editor);
    editor->toggleSettings();
    EXPECT_EQ (sheet.getLibraryPathText(), library.getFullPathName());
    EXPECT_EQ (sheet.getLibraryMessage(), banner.getNote());
    editor->toggleSettings();
    editor->timerCallback();
    editor->toggleSettings();
    EXPECT_EQ (sheet.getLibraryMessage(), banner.getNote());

    blocked.lift();
    sheet.cpuEcoToggle.triggerClick();
    TestSupport::pumpMessagesUntil ([] { return false; }, 10);
    EXPECT_EQ (sheet.getLibraryMessage(), "");
    editor->timerCallback();
    EXPECT_EQ (banner.getNote(), "");
    EXPECT_TRUE (PluginSettings::settingsFile().loadFileAsString().contains (library.getFullPathName()));
    ASSERT_TRUE (tickUntil ([&] { return banner.getLibraryStatus() == LibraryBanner::ready; }));
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([this] { return ! processor.areLoopLoadersBusy(); }, 30000));
}
