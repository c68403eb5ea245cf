/*
 * Clicks the library banner's buttons through a desktop driver and checks what reaches its actions
 * and the folder chooser. The fixture shows the banner in its missing state; the tests turn a
 * button's centre into content coordinates, click there and pump messages until the effect is seen
 * or a timeout passes. Two tests script the chooser, whose answer has to be set before the click
 * that opens it; the last one leaves the platform's own dialog in place and cancels it.
 */
#include "DesktopDriver.h"
#include "FakeLibraryActions.h"
#include "TestSupport.h"

#include "core/PluginSettings.h"
#include "ui/windows/LibraryBanner.h"

#include <gtest/gtest.h>

namespace
{
    // The banner at the editor's place in a window of the design size, with the house look.
    struct BannerWindow : DesktopWindowTest
    {
        void SetUp() override
        {
            // A missing library with no download running is the state that shows locate and
            // download together, so both can be clicked from the start.
            banner.setLibraryStatus (LibraryBanner::missing, 0);
            showInWindow (1134, 680, { 0, 0, 1134, 680 }, banner, { 32, 513, 592, 40 });
        }

        juce::Point<float> centreOf (juce::Component& button) const
        {
            // The driver is given points in the content's coordinates, so the button's own centre
            // is mapped through its parents; the float centre keeps the half pixel of an odd size.
            return content.getLocalPoint (&button, button.getLocalBounds().toFloat().getCentre());
        }

        // Declared before the banner, which is built on it: members are destroyed in reverse
        // order, so the actions outlast the banner.
        FakeLibraryActions actions;
        LibraryBanner banner { actions };
    };
}

TEST_F (BannerWindow, RealClicksReachTheLocateAndStopButtons)
{
    ScriptedChooser chooser;
    const auto library = TestSupport::freshFolder ("clicked-library");
    // These two nested folders are enough here for the banner to take the picked folder as a
    // library and hand it on.
    library.getChildFile ("normal").getChildFile ("close").createDirectory();
    chooser.answerWith (library);

    ASSERT_TRUE (banner.locateButton.isShowing());
    driver->click (centreOf (banner.locateButton));
    TestSupport::pumpMessagesUntil ([this] { return ! actions.used.empty(); }, 2000);
    ASSERT_EQ (actions.used.size(), 1u);
    EXPECT_EQ (actions.used[0].folder, library);

    // A running download replaces locate and download with stop, so this state has to be set
    // before stop can be clicked.
    banner.setDownloadProgress (LibraryDownloader::downloading, LibraryDownloader::none, 0, 100, 0);
    ASSERT_TRUE (banner.stopButton.isShowing());
    driver->pause();
    driver->click (centreOf (banner.stopButton));
    TestSupport::pumpMessagesUntil ([this] { return actions.stops > 0; }, 2000);
    EXPECT_EQ (actions.stops, 1);

    // A click on the line itself does nothing.
    driver->pause();
    driver->click (content.getLocalPoint (&banner, juce::Point<float> (40.0f, 20.0f)));
    // The condition never holds, so the full 50 ms pass; a wrong reaction gets time to arrive
    // before the counts are compared.
    TestSupport::pumpMessagesUntil ([] { return false; }, 50);
    EXPECT_EQ (actions.stops, 1);
    EXPECT_EQ (chooser.launches.size(), 1u);
}

TEST_F (BannerWindow, RealClicksOnDownloadChooseAFolderThenResumeOrUpdateWithoutOne)
{
    ScriptedChooser chooser;
    const auto place = TestSupport::freshFolder ("clicked-download");
    chooser.answerWith (place);

    ASSERT_TRUE (banner.downloadButton.isShowing());
    driver->click (centreOf (banner.downloadButton));
    TestSupport::pumpMessagesUntil ([this] { return ! actions.downloads.empty(); }, 2000);
    ASSERT_EQ (chooser.launches.size(), 1u);
    EXPECT_EQ (chooser.launches[0].title, LibraryBanner::downloadTitle);
    ASSERT_EQ (actions.downloads.size(), 1u);
    EXPECT_EQ (actions.downloads[0], FakeLibraryActions::installFolderIn (place));

    // The download of this run stopped: the button resumes it there, with no chooser.
    banner.setDownloadProgress (LibraryDownloader::failed, LibraryDownloader::cancelled, 0, 100, 0);
    ASSERT_TRUE (banner.downloadButton.isShowing());
    driver->pause();
    driver->click (centreOf (banner.downloadButton));
    TestSupport::pumpMessagesUntil ([this] { return actions.downloads.size() > 1; }, 2000);
    ASSERT_EQ (actions.downloads.size(), 2u);
    EXPECT_EQ (actions.downloads[1], FakeLibraryActions::installFolderIn (place));

    // Newer content offered beside a ready library: the update into the saved library folder, with
    // no chooser either.
    const auto saved = TestSupport::freshFolder ("clicked-update");
    ASSERT_TRUE (saveLibraryPath (saved.getFullPathName()));
    // Leaves the failed state first, so that the next click is decided by the update offer and not
    // by the resume tested above.
    banner.setDownloadProgress (LibraryDownloader::idle, LibraryDownloader::none, 0, 0, 0);
    banner.setUpdateAvailable (true);
    banner.setLibraryStatus (LibraryBanner::ready, 100);
    ASSERT_TRUE (banner.downloadButton.isShowing());
    EXPECT_FALSE (banner.locateButton.isVisible());
    driver->pause();
    driver->click (centreOf (banner.downloadButton));
    TestSupport::pumpMessagesUntil ([this] { return actions.downloads.size() > 2; }, 2000);
    EXPECT_EQ (chooser.launches.size(), 1u);
    ASSERT_EQ (actions.downloads.size(), 3u);
    // The update goes into the saved folder itself, not into an install folder below it.
    EXPECT_EQ (actions.downloads[2], saved);
}

TEST_F (BannerWindow, ThePlatformChooserOpensWithItsTitleAndACancelChangesNothing)
{
    driver->click (centreOf (banner.locateButton));

    juce::Component* dialog = nullptr;
    // No scripted chooser exists in this test, so the click opens a modal dialog some time later;
    // each pass looks again and keeps the pointer for the checks below.
    TestSupport::pumpMessagesUntil (
        [&] {
            dialog = juce::Component::getCurrentlyModalComponent();
            return dialog != nullptr;
        },
        5000);
    ASSERT_NE (dialog, nullptr) << "no chooser dialog opened";
    EXPECT_NE (dynamic_cast<juce::FileChooserDialogBox*> (dialog), nullptr);
    EXPECT_EQ (dialog->getName(), "locate the velmo sample library");

    dialog->exitModalState (0); // as its cancel button does
    TestSupport::pumpMessagesUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000);
    // The dialog can be gone before its result has been handled, so messages run a little longer
    // before the checks that nothing changed.
    TestSupport::pumpMessagesUntil ([] { return false; }, 50);
    EXPECT_TRUE (actions.used.empty());
    EXPECT_TRUE (banner.getNote().isEmpty());
}
