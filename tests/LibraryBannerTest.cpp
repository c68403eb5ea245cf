/*
 * Checks the library banner's rules without a window. The tests push a library status, a download
 * state and an update offer into the banner, then read back its visibility, line, button bounds
 * and repaints. Button presses go through the message queue; what they ask for is recorded by the
 * fake actions, while a scripted chooser supplies the folder and records how it was opened. The
 * chooser's answer, the saved library path and the fake's save result have to be set before the
 * press that uses them. Later tests follow the folder a download resumes in and the notes that
 * outlast a status change.
 */
#include "ComponentProbes.h"
#include "FakeLibraryActions.h"
#include "TestSupport.h"

#include "core/PluginSettings.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/windows/LibraryBanner.h"

#include <gtest/gtest.h>

namespace
{
    using State = LibraryDownloader::State;
    using Error = LibraryDownloader::Error;
    using Role = HousePalette::Role;

    // 64 bits wide because the sizes used below do not fit an int: 2 * gib is already 2147483648,
    // one above the largest 32-bit value.
    constexpr juce::int64 gib = 1073741824;

    // The bytes are marked as UTF-8 because juce::String expects plain ASCII from an ordinary char
    // literal.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

    // A button's click, delivered as the framework delivers it (posted, then dispatched).
    void press (juce::Button& button)
    {
        button.triggerClick();
        // The condition never holds, so messages are pumped for the whole 10 ms; without this the
        // checks after a press would run before the click was handled.
        TestSupport::pumpMessagesUntil ([] { return false; }, 10);
    }

    // A banner at the editor's size, with every request it makes recorded by its library actions.
    struct BannerTest : ::testing::Test
    {
        BannerTest()
        {
            // The layout numbers further down come from this size: the buttons end at 592 - 10 =
            // 582 and are 40 - 16 = 24 high.
            banner.setBounds (0, 0, 592, 40);
        }

        // Sets the three inputs one after another, so the banner passes through mixed states
        // before the last call settles it. The one percent serves both the download and the
        // library load, and the byte counts are 0, which is why a pushed download reads "0.0 of
        // 0.0 GB".
        void push (LibraryBanner::LibraryStatus status, State state = LibraryDownloader::idle, Error error = LibraryDownloader::none,
                   bool update = false, int percent = 0)
        {
            banner.setDownloadProgress (state, error, 0, 0, percent);
            banner.setUpdateAvailable (update);
            banner.setLibraryStatus (status, percent);
        }

        // Has to come before the banner, which is constructed with it and still calls it when a
        // button is pressed.
        FakeLibraryActions actions;
        LibraryBanner banner { actions };
    };
}

// The rows add up to this: a download in progress shows stop alone, whatever the library's status
// in these rows. Otherwise a missing library shows locate and download, and an update offer shows
// download alone. Loading keeps the banner up without a button of its own, and a ready library
// with no offer hides it, even after a failed download.
TEST_F (BannerTest, OneRuleDecidesWhatShows)
{
    EXPECT_FALSE (banner.isVisible()); // made hidden; the first push decides

    const struct
    {
        LibraryBanner::LibraryStatus status;
        State state;
        bool update;
        // The expected visibility, in the order of the last four columns. Inside the loop c.banner
        // is this flag, while plain banner is the fixture's component.
        bool banner, locate, download, stop;
    } cases[] = {
        { LibraryBanner::ready, LibraryDownloader::idle, false, false, false, false, false },
        { LibraryBanner::ready, LibraryDownloader::idle, true, true, false, true, false },
        { LibraryBanner::missing, LibraryDownloader::idle, false, true, true, true, false },
        { LibraryBanner::loading, LibraryDownloader::idle, false, true, false, false, false },
        { LibraryBanner::missing, LibraryDownloader::authorising, false, true, false, false, true },
        { LibraryBanner::missing, LibraryDownloader::fetchingManifest, false, true, false, false, true },
        { LibraryBanner::missing, LibraryDownloader::downloading, false, true, false, false, true },
        { LibraryBanner::ready, LibraryDownloader::finalising, false, true, false, false, true },
        { LibraryBanner::ready, LibraryDownloader::downloading, true, true, false, false, true },
        { LibraryBanner::missing, LibraryDownloader::failed, false, true, true, true, false },
        { LibraryBanner::missing, LibraryDownloader::done, false, true, true, true, false },
        { LibraryBanner::ready, LibraryDownloader::failed, false, false, false, false, false },
        { LibraryBanner::loading, LibraryDownloader::failed, true, true, false, true, false },
    };

    for (const auto& c : cases)
    {
        // The rows go through one banner in turn, so each also checks that nothing is left over
        // from the row before. For example, stop has to go again when failed follows finalising or
        // downloading.
        push (c.status, c.state, LibraryDownloader::none, c.update);
        // Names the row in a failure message by its enum numbers, since the loop gives the same
        // source line for each.
        const auto where = juce::String ("status ") + juce::String ((int) c.status) + ", state " + juce::String ((int) c.state)
                           + (c.update ? ", update" : "");
        EXPECT_EQ (banner.isVisible(), c.banner) << where;
        EXPECT_EQ (banner.locateButton.isVisible(), c.locate) << where;
        EXPECT_EQ (banner.downloadButton.isVisible(), c.download) << where;
        EXPECT_EQ (banner.stopButton.isVisible(), c.stop) << where;
    }
}

// The rows fix which line wins when several could apply. Loading comes before a running download,
// a running or failed download before a ready library or an update offer, and the plain missing or
// update line is left for when no download has anything to say. A failure without an error of its
// own, or with a failed authorisation, reads like a lost connection.
TEST_F (BannerTest, LineFollowsTheTableWithTheDownloadBeforeTheReadyLibrary)
{
    const struct
    {
        LibraryBanner::LibraryStatus status;
        State state;
        Error error;
        bool update;
        juce::String text;
        Role colour;
        // The bar's percent, or -1 where the line has no bar.
        int bar;
    } cases[] = {
        { LibraryBanner::loading, LibraryDownloader::downloading, LibraryDownloader::none, false, "loading the library" + ellipsis + " 37%", Role::label, 37 },
        { LibraryBanner::missing, LibraryDownloader::authorising, LibraryDownloader::none, false, "contacting the library service" + ellipsis, Role::label, -1 },
        { LibraryBanner::ready, LibraryDownloader::fetchingManifest, LibraryDownloader::none, false, "contacting the library service" + ellipsis, Role::label, -1 },
        { LibraryBanner::ready, LibraryDownloader::downloading, LibraryDownloader::none, false, "downloading the library" + dot + "37%" + dot + "0.0 of 0.0 GB", Role::label, 37 },
        { LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::cannotWrite, false, "can't write there. free some space or pick another place, then press download", Role::red, -1 },
        { LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::damaged, false, "the download kept arriving damaged. check the connection and try again", Role::red, -1 },
        { LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::cancelled, false, "paused. press download to resume", Role::label, -1 },
        { LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::none, false, "connection lost. press download", Role::red, -1 },
        { LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::authorisationFailed, false, "connection lost. press download", Role::red, -1 },
        { LibraryBanner::ready, LibraryDownloader::failed, LibraryDownloader::connectionFailed, true, "connection lost. press download", Role::red, -1 },
        { LibraryBanner::ready, LibraryDownloader::idle, LibraryDownloader::none, false, "", Role::label, -1 },
        { LibraryBanner::missing, LibraryDownloader::done, LibraryDownloader::none, false, "the sound library isn't here yet", Role::label, -1 },
        { LibraryBanner::ready, LibraryDownloader::idle, LibraryDownloader::none, true, "the sound library is missing newer content", Role::label, -1 },
    };

    for (const auto& c : cases)
    {
        // 37 is pushed for each row, so a bar of -1 comes from the state and not from a percent of
        // 0.
        push (c.status, c.state, c.error, c.update, 37);
        const auto line = banner.currentLine();
        EXPECT_EQ (line.text, c.text);
        EXPECT_EQ (line.colour, c.colour) << c.text;
        EXPECT_EQ (line.barPercent, c.bar) << c.text;
    }

    // The GB figures: bytes over 2^30 with one decimal.
    banner.setDownloadProgress (LibraryDownloader::downloading, LibraryDownloader::none, 4 * gib, 9 * gib + gib / 2, 42);
    // 4 * 2^30 bytes give 4.0, and 9 * 2^30 plus half of 2^30 give 9.5. The 42% is the number
    // passed in, not worked out from the bytes: the table above shows 37% beside 0.0 of 0.0 GB.
    EXPECT_EQ (banner.currentLine().text, "downloading the library" + dot + "42%" + dot + "4.0 of 9.5 GB");
}

// Progress can arrive far more often than the visible figures change. The test holds the banner to
// repainting when the percent moves, and to staying still when only bytes do or when the same
// values are set again.
TEST_F (BannerTest, ByteCountsAloneRepaintNothing)
{
    push (LibraryBanner::missing);
    banner.setDownloadProgress (LibraryDownloader::downloading, LibraryDownloader::none, 1 * gib, 9 * gib, 11);
    ASSERT_TRUE (banner.isVisible());

    // Recording starts once the banner is up, so the repaint caused by showing it is not counted.
    ComponentProbes::ScopedRepaintRecord record (banner);
    // 4096 more bytes leave both the percent and the figure of 1.0 GB as they were, so there is
    // nothing new to draw.
    banner.setDownloadProgress (LibraryDownloader::downloading, LibraryDownloader::none, 1 * gib + 4096, 9 * gib, 11);
    EXPECT_FALSE (record.repainted());
    EXPECT_EQ (banner.currentLine().text, "downloading the library" + dot + "11%" + dot + "1.0 of 9.0 GB");

    // The percent goes from 11 to 22, which does repaint, and the line shows the new byte count
    // with it.
    banner.setDownloadProgress (LibraryDownloader::downloading, LibraryDownloader::none, 2 * gib, 9 * gib, 22);
    EXPECT_TRUE (record.repainted());
    EXPECT_EQ (banner.currentLine().text, "downloading the library" + dot + "22%" + dot + "2.0 of 9.0 GB");

    // The same status and percent again: nothing.
    record.clear();
    // Both calls repeat the values from the first push, after the record was cleared of the
    // repaint above.
    banner.setLibraryStatus (LibraryBanner::missing, 0);
    banner.setUpdateAvailable (false);
    EXPECT_FALSE (record.repainted());
}

// The layout runs from the right: a margin of 10, locate, a gap of 16, then download. Stop ends at
// the same margin as locate, which works because no state in the visibility table shows the two
// together.
TEST_F (BannerTest, ButtonsAreRightAlignedAndAsWideAsTheirText)
{
    push (LibraryBanner::missing);
    // The widths expected below hold only if this is the buttons' own font and letter spacing.
    const auto font = houseFont (11.0f).withExtraKerningFactor (houseLetterSpacing);
    // A button is its rounded text width plus 20, so a text 80.4 wide gives a button of 100.
    const auto widthOf = [&font] (const juce::String& text) { return juce::roundToInt (letterSpacedWidth (font, text)) + 20; };

    const auto locateWidth = widthOf ("locate library" + ellipsis);
    // With a locate button 100 wide this is x = 482, and the download button then ends at 482 - 16
    // = 466.
    EXPECT_EQ (banner.locateButton.getBounds(), juce::Rectangle<int> (582 - locateWidth, 8, locateWidth, 24));
    const auto downloadWidth = widthOf ("download the library (about 9 gb)");
    EXPECT_EQ (banner.downloadButton.getBounds(),
               juce::Rectangle<int> (582 - locateWidth - 16 - downloadWidth, 8, downloadWidth, 24));
    // Stop is hidden in this state, but its bounds are laid out all the same.
    EXPECT_EQ (banner.stopButton.getBounds(), juce::Rectangle<int> (582 - widthOf ("stop"), 8, widthOf ("stop"), 24));

    // The update's shorter text narrows the button, which keeps its place beside locate's.
    push (LibraryBanner::ready, LibraryDownloader::idle, LibraryDownloader::none, true);
    EXPECT_FALSE (banner.locateButton.isVisible());
    // Locate is hidden now but its room is kept, so download does not jump to the right when the
    // library becomes ready.
    EXPECT_EQ (banner.downloadButton.getRight(), 582 - locateWidth - 16);
    EXPECT_EQ (banner.downloadButton.getWidth(), widthOf ("download the update"));

    // Narrow and low: every size is clamped at 0.
    banner.setSize (30, 12);
    // At 30 by 12 the right edge is 30 - 10 = 20. The left edge stops at 10, leaving a width of
    // 10, and the height 12 - 16 = -4 becomes 0. Download would have to end at 10 - 16 = -6, so no
    // width is left for it.
    EXPECT_EQ (banner.locateButton.getBounds(), juce::Rectangle<int> (10, 8, 10, 0));
    EXPECT_EQ (banner.downloadButton.getWidth(), 0);
    TestSupport::paintComponent (banner); // the line has no room, nothing breaks
    banner.setSize (0, 0);
    EXPECT_EQ (banner.stopButton.getWidth(), 0);
}

TEST_F (BannerTest, LocateChoosesFromTheSavedFolderAndHandsOnTheRoot)
{
    ScriptedChooser chooser;
    const auto parent = TestSupport::freshFolder ("locate-parent");
    const auto library = parent.getChildFile ("Velmo Samples");
    ASSERT_TRUE (TestSupport::makeLibrary (library));
    // The parent is saved, not the library itself, so the check on the chooser's start shows that
    // the saved folder is used as it stands.
    ASSERT_TRUE (saveLibraryPath (parent.getFullPathName()));
    push (LibraryBanner::missing);

    // A wrong folder: the note, nothing handed on; it stays while the library is missing.
    const auto wrong = TestSupport::freshFolder ("no-library-here");
    chooser.answerWith (wrong);
    press (banner.locateButton);
    ASSERT_EQ (chooser.launches.size(), 1u);
    EXPECT_EQ (chooser.launches[0].title, "locate the velmo sample library");
    EXPECT_EQ (chooser.launches[0].start, parent);
    EXPECT_TRUE (actions.used.empty());
    // The note takes the place of the line a missing library has otherwise.
    EXPECT_EQ (banner.currentLine().text, "that folder doesn't hold the sound library");
    EXPECT_EQ (banner.currentLine().colour, Role::red);
    // Setting the same status again must not wipe the note, or it would vanish before it could be
    // read.
    banner.setLibraryStatus (LibraryBanner::missing, 0);
    EXPECT_EQ (banner.getNote(), LibraryBanner::noLibraryNote);

    // The library's parent: the root below it, and the note goes.
    chooser.answerWith (parent);
    press (banner.locateButton);
    ASSERT_EQ (actions.used.size(), 1u);
    // The parent was picked, but the library folder found below it is what gets handed on.
    EXPECT_EQ (actions.used[0].folder, library);
    // A folder located by the user is to be kept in the settings, not just used for this run.
    EXPECT_TRUE (actions.used[0].save);
    EXPECT_TRUE (banner.getNote().isEmpty());

    // The root itself; a cancelled chooser changes nothing.
    chooser.answerWith (library);
    press (banner.locateButton);
    chooser.cancel();
    press (banner.locateButton);
    // One entry from the parent and one from the root itself; the cancelled press added none.
    ASSERT_EQ (actions.used.size(), 2u);
    EXPECT_EQ (actions.used[1].folder, library);
    EXPECT_TRUE (banner.getNote().isEmpty());
    EXPECT_TRUE (actions.downloads.empty());
}

TEST_F (BannerTest, NoteGoesWhenLoadingStarts)
{
    ScriptedChooser chooser;
    push (LibraryBanner::missing);
    chooser.answerWith (TestSupport::freshFolder ("not-a-library"));
    press (banner.locateButton);
    ASSERT_FALSE (banner.getNote().isEmpty());

    // The note said that a picked folder held no library; once a library loads it no longer
    // applies and is dropped.
    banner.setLibraryStatus (LibraryBanner::loading, 0);
    EXPECT_TRUE (banner.getNote().isEmpty());
}

TEST_F (BannerTest, DownloadChoosesAFolderInHomeOrOffersTheUpdateWithoutOne)
{
    ScriptedChooser chooser;
    push (LibraryBanner::missing);

    // A folder that is not there: the note, no download.
    chooser.answerWith (TestSupport::freshFolder ("gone").getChildFile ("missing"));
    press (banner.downloadButton);
    // The chooser did open; the folder was turned down only after it had been picked.
    ASSERT_EQ (chooser.launches.size(), 1u);
    EXPECT_EQ (chooser.launches[0].title, "choose where the velmo library should live (~9 GB)");
    // With the library missing and no earlier download to go back to, the chooser starts in the
    // home folder.
    EXPECT_EQ (chooser.launches[0].start, juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    EXPECT_TRUE (actions.downloads.empty());
    EXPECT_EQ (banner.currentLine().text, "can't find that folder");

    const auto place = TestSupport::freshFolder ("download-here");
    chooser.answerWith (place);
    press (banner.downloadButton);
    ASSERT_EQ (actions.downloads.size(), 1u);
    EXPECT_EQ (actions.downloads[0], FakeLibraryActions::installFolderIn (place));
    // A usable pick clears the note left by the one before.
    EXPECT_TRUE (banner.getNote().isEmpty());

    // Newer content offered: the update into the saved library folder, no chooser.
    const auto saved = TestSupport::freshFolder ("saved-library");
    ASSERT_TRUE (saveLibraryPath (saved.getFullPathName()));
    // Ready with an update offered changes the same button's text and its target: it now needs no
    // folder from the user.
    push (LibraryBanner::ready, LibraryDownloader::idle, LibraryDownloader::none, true);
    ASSERT_TRUE (banner.downloadButton.isVisible());
    EXPECT_EQ (banner.downloadButton.getButtonText(), "download the update");
    press (banner.downloadButton);
    // Still the two launches from the picks above, so the update opened no chooser.
    EXPECT_EQ (chooser.launches.size(), 2u);
    ASSERT_EQ (actions.downloads.size(), 2u);
    // The saved folder is already the library, so no install folder is derived from it.
    EXPECT_EQ (actions.downloads[1], saved);
}

TEST_F (BannerTest, StoppedOrFailedDownloadResumesInTheSameFolderWithoutAChooser)
{
    ScriptedChooser chooser;
    push (LibraryBanner::missing);

    // Before any download of this run, a failed state still asks where to put it.
    push (LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::cancelled);
    // The cancelled chooser starts nothing and leaves no folder to resume in, so the next press
    // has to ask again.
    chooser.cancel();
    press (banner.downloadButton);
    EXPECT_EQ (chooser.launches.size(), 1u);

    const auto place = TestSupport::freshFolder ("resume-here");
    chooser.answerWith (place);
    press (banner.downloadButton);
    ASSERT_EQ (actions.downloads.size(), 1u);

    // These errors leave the folder usable, so each resumes there. A folder that cannot be written
    // is left out because it asks for another place, as the next test shows.
    for (const auto error : { LibraryDownloader::cancelled, LibraryDownloader::connectionFailed, LibraryDownloader::damaged })
    {
        // Stop is shown only while a download runs, so each round goes back to downloading before
        // it presses.
        push (LibraryBanner::missing, LibraryDownloader::downloading);
        ASSERT_TRUE (banner.stopButton.isVisible());
        press (banner.stopButton);
        push (LibraryBanner::missing, LibraryDownloader::failed, error);
        press (banner.downloadButton);
    }
    // One stop for each of the three rounds.
    EXPECT_EQ (actions.stops, 3);
    // The cancelled chooser and the answered one; none of the three resumes opened another.
    EXPECT_EQ (chooser.launches.size(), 2u);
    // The first download plus three resumes, each into the folder worked out from the first pick.
    ASSERT_EQ (actions.downloads.size(), 4u);
    for (const auto& folder : actions.downloads)
        EXPECT_EQ (folder, FakeLibraryActions::installFolderIn (place));
}

// A folder that cannot be written (or is full) is no place to resume: download asks for another,
// starting in the one that failed, and the download goes where the user points.
TEST_F (BannerTest, ADownloadThatCouldNotWriteAsksForAnotherPlace)
{
    ScriptedChooser chooser;
    const auto place = TestSupport::freshFolder ("full-disk");
    chooser.answerWith (place);
    push (LibraryBanner::missing);
    press (banner.downloadButton);
    ASSERT_EQ (actions.downloads.size(), 1u);

    push (LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::cannotWrite);
    const auto other = TestSupport::freshFolder ("roomy-disk");
    chooser.answerWith (other);
    press (banner.downloadButton);
    ASSERT_EQ (chooser.launches.size(), 2u);
    EXPECT_EQ (chooser.launches[1].title, LibraryBanner::downloadTitle);
    // The start is the folder the user picked, not the install folder derived from it.
    EXPECT_EQ (chooser.launches[1].start, place);
    ASSERT_EQ (actions.downloads.size(), 2u);
    EXPECT_EQ (actions.downloads[1], FakeLibraryActions::installFolderIn (other));

    // Cancelled: nothing starts; the next failure of another kind resumes in the new place.
    push (LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::cannotWrite);
    chooser.cancel();
    press (banner.downloadButton);
    // The cancelled chooser adds no download, and the place chosen before it is still remembered.
    EXPECT_EQ (actions.downloads.size(), 2u);
    push (LibraryBanner::missing, LibraryDownloader::failed, LibraryDownloader::connectionFailed);
    press (banner.downloadButton);
    // The third launch is the cancelled one; the resume after the lost connection opened none.
    EXPECT_EQ (chooser.launches.size(), 3u);
    ASSERT_EQ (actions.downloads.size(), 3u);
    EXPECT_EQ (actions.downloads[2], FakeLibraryActions::installFolderIn (other));
}

// The update fails the same way on a full disk: download then asks for another place (beside the
// library folder) instead of going back to the full one, and a later failure of another kind
// resumes in the new place until a library loads; the update then goes into that library.
TEST_F (BannerTest, AnUpdateThatCouldNotWriteAsksForAnotherPlace)
{
    ScriptedChooser chooser;
    const auto library = TestSupport::freshFolder ("full-disk").getChildFile ("Velmo Samples");
    ASSERT_TRUE (library.createDirectory());
    ASSERT_TRUE (saveLibraryPath (library.getFullPathName()));
    push (LibraryBanner::ready, LibraryDownloader::idle, LibraryDownloader::none, true);
    press (banner.downloadButton);
    ASSERT_EQ (actions.downloads.size(), 1u);
    // The first attempt goes straight into the saved library, with no chooser; this is the folder
    // that then turns out to be full.
    EXPECT_EQ (actions.downloads[0], library);

    push (LibraryBanner::ready, LibraryDownloader::failed, LibraryDownloader::cannotWrite, true);
    ASSERT_TRUE (banner.downloadButton.isVisible());
    const auto other = TestSupport::freshFolder ("roomy-disk");
    chooser.answerWith (other);
    press (banner.downloadButton);
    ASSERT_EQ (chooser.launches.size(), 1u);
    EXPECT_EQ (chooser.launches[0].title, LibraryBanner::downloadTitle);
    // The start is one level up, because the library folder is itself an install folder and the
    // new place is chosen to hold another.
    EXPECT_EQ (chooser.launches[0].start, library.getParentDirectory());
    ASSERT_EQ (actions.downloads.size(), 2u);
    EXPECT_EQ (actions.downloads[1], FakeLibraryActions::installFolderIn (other));

    push (LibraryBanner::ready, LibraryDownloader::failed, LibraryDownloader::connectionFailed, true);
    press (banner.downloadButton);
    ASSERT_EQ (actions.downloads.size(), 3u);
    // The saved path still names the full library here, so the remembered new place has to win
    // over it.
    EXPECT_EQ (actions.downloads[2], FakeLibraryActions::installFolderIn (other));

    // Going through loading to ready is what ends the remembered place. The download state stays
    // failed in both pushes, so the change of target comes from the library's status alone.
    push (LibraryBanner::loading, LibraryDownloader::failed, LibraryDownloader::connectionFailed, true);
    push (LibraryBanner::ready, LibraryDownloader::failed, LibraryDownloader::connectionFailed, true);
    press (banner.downloadButton);
    ASSERT_EQ (actions.downloads.size(), 4u);
    // The fake did not change the saved path, so the update is back at the first library.
    EXPECT_EQ (actions.downloads[3], library);
    EXPECT_EQ (chooser.launches.size(), 1u);
}

// Every failure's line keeps its whole instruction beside both buttons, at most in two lines, and
// the download button then says just what the lines ask to press.
TEST_F (BannerTest, AFailureLineIsShownWholeBesideTheButtons)
{
    // The line is measured at 12.5, while the buttons' text is measured at 11 in the layout test.
    const auto font = houseFont (12.5f);
    for (const auto error : { LibraryDownloader::cannotWrite, LibraryDownloader::damaged, LibraryDownloader::cancelled,
                              LibraryDownloader::connectionFailed })
    {
        push (LibraryBanner::missing, LibraryDownloader::failed, error);
        ASSERT_TRUE (banner.locateButton.isVisible());
        ASSERT_TRUE (banner.downloadButton.isVisible());
        // The short text leaves more width for the failure line than the usual one with its size
        // note.
        EXPECT_EQ (banner.downloadButton.getButtonText(), "download");
        EXPECT_LT (banner.downloadButton.getRight(), banner.locateButton.getX());

        const auto text = banner.currentLine().text;
        // Read after the push, because the room for the line depends on the buttons that the state
        // shows.
        const auto width = banner.lineWidth();
        const auto lines = LibraryBanner::lineBreaks (text, width);
        ASSERT_LE (lines.size(), 2) << text;
        // Joining with single spaces gives back the text, so the breaks fall between words and no
        // word is cut or dropped.
        EXPECT_EQ (lines.joinIntoString (" "), text);
        for (const auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), static_cast<float> (width)) << line;
    }

    // A line that fits stays one line; the button's own text comes back when the failure goes.
    EXPECT_EQ (LibraryBanner::lineBreaks ("connection lost. press download", 400).size(), 1);
    // The same missing library without the failure, so only the failure can have shortened the
    // button's text.
    push (LibraryBanner::missing);
    EXPECT_EQ (banner.downloadButton.getButtonText(), LibraryBanner::downloadLibraryText);
    push (LibraryBanner::ready, LibraryDownloader::idle, LibraryDownloader::none, true);
    EXPECT_EQ (banner.downloadButton.getButtonText(), LibraryBanner::downloadUpdateText);
    TestSupport::paintComponent (banner);
}

// A located folder the settings file refused loads for this run: the banner says so over the load
// and stays up once the library is ready, until the note is clicked away.
TEST_F (BannerTest, AFolderThatCouldNotBeSavedIsSaidToLastUntilQuitting)
{
    ScriptedChooser chooser;
    const auto library = TestSupport::freshFolder ("unsaved").getChildFile ("Velmo Samples");
    ASSERT_TRUE (TestSupport::makeLibrary (library));
    chooser.answerWith (library);
    push (LibraryBanner::missing);

    // Makes the fake report that the folder could not be saved. It has to be set before the press,
    // since the note follows from that answer.
    actions.saves = false;
    press (banner.locateButton);
    // The folder is handed on even though saving fails, so the library can still be used for this
    // run.
    ASSERT_EQ (actions.used.size(), 1u);
    EXPECT_EQ (banner.getNote(), LibraryBanner::unsavedNote);
    EXPECT_EQ (banner.getNote(), "couldn't save the settings file: this folder lasts until you quit");

    banner.setLibraryStatus (LibraryBanner::loading, 40);
    // The load's progress covers the note but does not remove it, unlike the wrong-folder note,
    // which goes when loading starts.
    EXPECT_EQ (banner.currentLine().text, "loading the library" + ellipsis + " 40%");
    banner.setLibraryStatus (LibraryBanner::ready, 100);
    // A ready library with no offer would hide the banner; the pending note alone keeps it up.
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.currentLine().text, LibraryBanner::unsavedNote);
    EXPECT_EQ (banner.currentLine().colour, Role::red);
    EXPECT_FALSE (banner.locateButton.isVisible() || banner.downloadButton.isVisible() || banner.stopButton.isVisible());

    // A point on the line, with no button showing. The click drops the note, and with it the last
    // reason for the banner to be seen.
    ComponentProbes::click (banner, 100.0f, 20.0f);
    EXPECT_FALSE (banner.isVisible());
    EXPECT_TRUE (banner.getNote().isEmpty());

    // A folder that was saved says nothing of the kind.
    push (LibraryBanner::missing);
    actions.saves = true;
    // The chooser still gives the same library, so the save result is the only thing that differs
    // from the first press.
    press (banner.locateButton);
    EXPECT_TRUE (banner.getNote().isEmpty());
    banner.setLibraryStatus (LibraryBanner::ready, 100);
    EXPECT_FALSE (banner.isVisible());
}

// The editor says the library folder holds for this run only (a download filled it, or the sheet
// located it): the standing note shows when that becomes so, stays away once clicked while it
// still holds, and goes when a later save takes the folder.
TEST_F (BannerTest, AFolderHeldForTheRunIsNotedWhenItBecomesSo)
{
    // Starts from a state that hides the banner, so whatever shows next is due to the unsaved
    // folder.
    push (LibraryBanner::ready);
    ASSERT_FALSE (banner.isVisible());

    banner.setLibraryFolderUnsaved (true);
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.currentLine().text, LibraryBanner::unsavedNote);
    EXPECT_EQ (banner.currentLine().colour, Role::red);
    ComponentProbes::click (banner, 100.0f, 20.0f);
    EXPECT_FALSE (banner.isVisible());
    // The same value again is not a change, so a note that was clicked away does not come back
    // each time the editor repeats it.
    banner.setLibraryFolderUnsaved (true);
    EXPECT_FALSE (banner.isVisible());

    // Going to false and back to true counts as a new case, and the note is shown again although
    // it was dismissed before.
    banner.setLibraryFolderUnsaved (false);
    banner.setLibraryFolderUnsaved (true);
    ASSERT_TRUE (banner.isVisible());
    // Here the note goes without a click, since the folder is now saved.
    banner.setLibraryFolderUnsaved (false);
    EXPECT_FALSE (banner.isVisible());
    EXPECT_TRUE (banner.getNote().isEmpty());
}

// While an overlay covers the face the banner hides whatever its state, and it comes back as that
// state has it once the face is uncovered.
TEST_F (BannerTest, ACoveredFaceHidesTheBanner)
{
    push (LibraryBanner::missing);
    ASSERT_TRUE (banner.isVisible());
    banner.setCovered (true);
    EXPECT_FALSE (banner.isVisible());
    // This state would show the banner; being covered outweighs it, but the state is still taken
    // in.
    push (LibraryBanner::missing, LibraryDownloader::downloading);
    EXPECT_FALSE (banner.isVisible());
    banner.setCovered (false);
    EXPECT_TRUE (banner.isVisible());
    // The buttons match the state pushed while the banner was covered, so no further push is
    // needed after uncovering.
    EXPECT_TRUE (banner.stopButton.isVisible());

    push (LibraryBanner::ready);
    banner.setCovered (true);
    // Uncovering applies the usual rule rather than simply showing the banner, so a ready library
    // keeps it hidden.
    banner.setCovered (false);
    EXPECT_FALSE (banner.isVisible());
}

TEST_F (BannerTest, ResultAfterTheBannerWentIsDropped)
{
    ScriptedChooser chooser;
    // Holds the answer back until deliver() is called, which lets the banner be destroyed while
    // its chooser is still open.
    chooser.answerLater = true;
    chooser.answerWith (TestSupport::freshFolder ("late"));

    // Declared outside the block so that it outlives the banner and can still be read after the
    // late answer.
    FakeLibraryActions localActions;
    {
        LibraryBanner doomed (localActions);
        doomed.setLibraryStatus (LibraryBanner::missing, 0);
        press (doomed.locateButton);
    }
    // The answer arrives with the banner already destroyed, so its handler must not touch the
    // banner or its buttons.
    chooser.deliver();
    EXPECT_TRUE (localActions.used.empty());
}
