// The library banner end to end: an editor on a processor that downloads from the local library
// service, the folder chosen through the chooser seam, the editor's timer ticked by hand.

#include "FakeLibraryActions.h"
#include "LibraryServicePeer.h"
#include "TestSupport.h"

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "ui/editor/VelmoEditor.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int downloadTimeoutMs = 120000;

    struct BannerDownload : ::testing::Test
    {
        void SetUp() override
        {
            setResourceLookup (&findNoResource);
            ASSERT_TRUE (TestSupport::makeLibrary (served));
            LibraryServicePeer::Options options;
            options.library = served;
            peer = std::make_unique<LibraryServicePeer> (options);
            ASSERT_TRUE (peer->start()) << peer->getError();
            processor = std::make_unique<VelmoProcessor> (peer->getBaseUrl());
            editor = std::make_unique<VelmoEditor> (*processor);
            chooser.answerWith (chosen);
            editor->timerCallback();
        }

        void TearDown() override
        {
            if (peer != nullptr)
                peer->releaseHolds();
            editor.reset();
            processor.reset();
            peer.reset();
            setResourceLookup (nullptr);
        }

        LibraryBanner& banner() { return editor->libraryBanner; }

        void press (juce::Button& button)
        {
            button.triggerClick();
            TestSupport::pumpMessagesUntil ([] { return false; }, 10);
        }

        // Ticks the editor's timer with messages pumped until the condition holds; every line
        // the banner showed meanwhile is kept.
        bool tickUntil (const std::function<bool()>& done, int timeoutMs = downloadTimeoutMs)
        {
            return TestSupport::pumpMessagesUntil (
                [&] {
                    editor->timerCallback();
                    const auto text = banner().currentLine().text;
                    if (lines.isEmpty() || lines[lines.size() - 1] != text)
                        lines.add (text);
                    return done();
                },
                timeoutMs);
        }

        bool showed (const juce::String& start) const
        {
            for (const auto& line : lines)
                if (line.startsWith (start))
                    return true;
            return false;
        }

        bool finished()
        {
            return banner().getLibraryStatus() == LibraryBanner::ready && processor->libraryDownloader.getState() == LibraryDownloader::done;
        }

        juce::File served = TestSupport::freshFolder ("served-mini");
        juce::File chosen = TestSupport::freshFolder ("chosen-place");
        juce::File installed = chosen.getChildFile ("Velmo Samples");
        ScriptedChooser chooser;
        std::unique_ptr<LibraryServicePeer> peer;
        std::unique_ptr<VelmoProcessor> processor;
        std::unique_ptr<VelmoEditor> editor;
        juce::StringArray lines;
    };
}

TEST_F (BannerDownload, DownloadsIntoTheChosenFolderLoadsItAndHides)
{
    ASSERT_TRUE (banner().downloadButton.isVisible());
    peer->holdNextPackReply (1000); // long enough to see the download running
    press (banner().downloadButton);
    ASSERT_EQ (chooser.launches.size(), 1u);

    ASSERT_TRUE (peer->waitUntilHeld (30000));
    ASSERT_TRUE (tickUntil ([this] { return banner().currentLine().text.startsWith ("downloading the library"); }));
    EXPECT_TRUE (banner().stopButton.isVisible());
    EXPECT_FALSE (banner().downloadButton.isVisible());
    peer->releaseHolds();

    ASSERT_TRUE (tickUntil ([this] { return finished() && ! banner().isVisible(); }))
        << lines.joinIntoString (" | ");
    EXPECT_TRUE (showed ("downloading the library")) << lines.joinIntoString (" | ");
    EXPECT_EQ (loadLibraryPath(), installed);
    EXPECT_TRUE (VelmoEditor::lacksNewerContent (installed) == banner().offersUpdate());
}

TEST_F (BannerDownload, AStoppedDownloadResumesInTheSameFolderWithoutAChooser)
{
    peer->holdNextPackReply (1000);
    press (banner().downloadButton);
    ASSERT_TRUE (peer->waitUntilHeld (30000));
    ASSERT_TRUE (tickUntil ([this] { return banner().stopButton.isVisible(); }));

    press (banner().stopButton);
    peer->releaseHolds();
    ASSERT_TRUE (tickUntil ([this] { return banner().currentLine().text == "paused. press download to resume"; }))
        << lines.joinIntoString (" | ");
    EXPECT_TRUE (banner().downloadButton.isVisible());
    EXPECT_TRUE (banner().locateButton.isVisible());
    EXPECT_EQ (banner().currentLine().colour, HousePalette::Role::label);

    // Another folder offered by the chooser is never asked for: the download goes on where it was.
    const auto elsewhere = TestSupport::freshFolder ("elsewhere");
    chooser.answerWith (elsewhere);
    press (banner().downloadButton);
    EXPECT_EQ (chooser.launches.size(), 1u);

    ASSERT_TRUE (tickUntil ([this] { return finished(); })) << lines.joinIntoString (" | ");
    EXPECT_EQ (loadLibraryPath(), installed);
    EXPECT_FALSE (elsewhere.getChildFile ("Velmo Samples").exists());
}
