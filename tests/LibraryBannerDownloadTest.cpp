// The library banner end to end: an editor on a processor that downloads from the local library
// service, the folder chosen through the chooser seam, the editor's timer ticked by hand.

#include "BlockedSettingsFolder.h"
#include "FakeLibraryActions.h"
#include "LibraryServicePeer.h"
#include "TestSupport.h"
#include "VelmoEditorTestAccess.h"

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "download/DownloadStateFiles.h"
#include "ui/editor/VelmoEditor.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace
{
    constexpr int downloadTimeoutMs = 120000;
    // The download's retry waits, short so that a failing download ends in moments
    constexpr int retryDelayMs = 20;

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
            processor = std::make_unique<VelmoProcessor> (peer->getBaseUrl(), retryDelayMs);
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

        LibraryBanner& banner() { return VelmoEditorTestAccess::libraryBanner (*editor); }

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

    // The same, with or without a settings file that can be written.
    struct BannerUpdateDownload : BannerDownload, ::testing::WithParamInterface<bool>
    {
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

TEST_F (BannerDownload, DamagedBytesSaySoKeepTheVerifiedFilesAndAGoodDownloadResumes)
{
    const auto& files = peer->getFiles();
    ASSERT_GE (files.size(), 3u);
    const auto& damaged = files[files.size() / 2];
    ASSERT_TRUE (peer->addFault ("pack*=corrupt:" + damaged.path));

    press (banner().downloadButton);
    ASSERT_EQ (chooser.launches.size(), 1u);
    const juce::String damagedLine = "the download kept arriving damaged. check the connection and try again";
    ASSERT_TRUE (tickUntil ([&] { return banner().currentLine().text == damagedLine; })) << lines.joinIntoString (" | ");
    EXPECT_EQ (banner().currentLine().colour, HousePalette::Role::red);
    EXPECT_TRUE (banner().downloadButton.isVisible());
    EXPECT_TRUE (banner().locateButton.isVisible());
    EXPECT_FALSE (banner().stopButton.isVisible());
    EXPECT_EQ (processor->libraryDownloader.getError(), LibraryDownloader::damaged);

    // Every file but the damaged one is installed whole and listed as verified
    for (const auto& file : files)
    {
        const auto installedFile = installed.getChildFile (file.path);
        if (file.path == damaged.path)
            EXPECT_FALSE (installedFile.exists()) << file.path;
        else
            EXPECT_EQ (installedFile.getSize(), file.length) << file.path;
    }
    const auto state = juce::JSON::parse (DownloadStateFiles::stateFile (installed));
    EXPECT_EQ (state["verified"].size(), (int) files.size() - 1);
    EXPECT_TRUE (loadLibraryPath().getFullPathName().isEmpty());

    // The service mends itself; download again asks for no folder and fetches only the damaged file
    peer->clearFaults();
    const auto packsBefore = peer->getRequests ("pack").size();
    chooser.answerWith (TestSupport::freshFolder ("elsewhere"));
    press (banner().downloadButton);
    EXPECT_EQ (chooser.launches.size(), 1u);

    ASSERT_TRUE (tickUntil ([this] { return finished() && ! banner().isVisible(); })) << lines.joinIntoString (" | ");
    EXPECT_EQ (loadLibraryPath(), installed);
    EXPECT_EQ (installed.getChildFile (damaged.path).getSize(), damaged.length);

    const auto packs = peer->getRequests ("pack");
    ASSERT_GT (packs.size(), packsBefore);
    const auto only = "bytes=" + juce::String (damaged.offset) + "-" + juce::String (damaged.offset + damaged.length - 1);
    for (auto i = packsBefore; i < packs.size(); ++i)
        EXPECT_EQ (packs[i].range, only);
}

// An update that cannot be written on the library's full disk: download then asks for another
// place rather than going back to the full one, and the whole library goes there and becomes the
// library folder: saved, or, when the settings file refuses it, said to last until quitting by the
// banner and by the settings sheet.
TEST_P (BannerUpdateDownload, AnUpdateOnAFullDiskGoesWhereTheUserPoints)
{
    const bool settingsWritable = GetParam();
    const auto full = TestSupport::freshFolder ("full-disk").getChildFile ("Velmo Samples");
    ASSERT_TRUE (served.copyDirectoryTo (full));
    ASSERT_TRUE (full.getChildFile ("atmos/textures/usva").deleteRecursively());
    ASSERT_TRUE (saveLibraryPath (full.getFullPathName()));
    VelmoEditorTestAccess::libraryActions (*editor).useLibraryFolder (full, false);
    ASSERT_TRUE (tickUntil ([this] { return banner().offersUpdate() && banner().downloadButton.isVisible(); }));

    processor->libraryDownloader.setFreeSpaceProbe ([full] (const juce::File& folder) {
        return folder == full ? juce::int64 { 0 } : std::numeric_limits<juce::int64>::max() / 2;
    });
    press (banner().downloadButton);
    EXPECT_TRUE (chooser.launches.empty());
    const juce::String cannotWrite = "can't write there. free some space or pick another place, then press download";
    ASSERT_TRUE (tickUntil ([&] { return banner().currentLine().text == cannotWrite; })) << lines.joinIntoString (" | ");

    std::optional<BlockedSettingsFolder> blocked;
    if (! settingsWritable)
        blocked.emplace();
    press (banner().downloadButton);
    ASSERT_EQ (chooser.launches.size(), 1u);
    EXPECT_EQ (chooser.launches[0].title, LibraryBanner::downloadTitle);
    EXPECT_EQ (chooser.launches[0].start, full.getParentDirectory());

    // The library that was ready stays so until the new one is handed over and loads.
    ASSERT_TRUE (tickUntil ([this] { return finished() && processor->getLibraryPath() == installed.getFullPathName(); }))
        << lines.joinIntoString (" | ");
    ASSERT_TRUE (tickUntil ([this] { return banner().getLibraryStatus() == LibraryBanner::ready; }));
    EXPECT_EQ (loadLibraryPath(), installed);
    EXPECT_TRUE (installed.getChildFile ("atmos/textures/usva").isDirectory());

    const auto onDisk = PluginSettings::settingsFile().loadFileAsString().contains (installed.getFullPathName());
    auto& sheet = VelmoEditorTestAccess::settingsSheet (*editor);
    editor->toggleSettings();
    EXPECT_EQ (sheet.getLibraryPathText(), installed.getFullPathName());
    if (settingsWritable)
    {
        EXPECT_TRUE (onDisk);
        EXPECT_EQ (sheet.getLibraryMessage(), "");
        EXPECT_EQ (banner().getNote(), "");
    }
    else
    {
        EXPECT_FALSE (onDisk);
        EXPECT_EQ (sheet.getLibraryMessage(), LibraryBanner::unsavedNote);
        EXPECT_EQ (banner().getNote(), LibraryBanner::unsavedNote);
    }
}

INSTANTIATE_TEST_SUITE_P (BannerDownload, BannerUpdateDownload, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& param) { return param.param ? "SettingsSaved" : "SettingsRefused"; });
