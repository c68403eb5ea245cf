/*
 * Shows one status line, an optional progress bar and the buttons for locating, downloading or
 * stopping, all derived from the stored library status, download state and note. The setters and
 * button handlers change that state; updateControls then decides what is visible, and currentLine
 * picks the text when paint runs. Folder choosers answer later through callbacks that may outlive
 * the banner. A chosen download folder is remembered in resumeFolder, so that a stopped download
 * can go on without asking again.
 */
#include "ui/windows/LibraryBanner.h"

#include "core/PluginSettings.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/windows/LibraryActions.h"
#include "ui/windows/LibraryFolderChoice.h"

// The escaped bytes are UTF-8, which a juce::String built from a plain char pointer does not
// expect, hence the explicit CharPointer_UTF8.
const juce::String LibraryBanner::locateText (juce::CharPointer_UTF8 ("locate library\xe2\x80\xa6"));
const juce::String LibraryBanner::downloadLibraryText ("download the library (about 9 GB)");
const juce::String LibraryBanner::downloadUpdateText ("download the update");
const juce::String LibraryBanner::stopText ("stop");
const juce::String LibraryBanner::locateTitle ("locate the velmo sample library");
const juce::String LibraryBanner::downloadTitle ("choose where the velmo library should live (~9 GB)");
const juce::String LibraryBanner::noLibraryNote ("that folder doesn't hold the sound library");
const juce::String LibraryBanner::noFolderNote ("can't find that folder");
// Also used as a marker: setLibraryFolderUnsaved compares the current note with this text to know
// whether it is the one to take away.
const juce::String LibraryBanner::unsavedNote (LibraryFolderChoice::unsavedFolderNote);
const juce::String LibraryBanner::downloadAgainText ("download");

namespace
{
    using Role = HousePalette::Role;

    // The card, inset from the banner's edges, with its hand-inked frame.
    constexpr float cardInset = 3.5f;
    // Twice cardInset, so the card keeps the same 3.5 margin on all four sides.
    constexpr int cardShrink = 7;
    // The seed follows the banner's width, so repaints at one size pass the same seed: a width of
    // 700 gives 700 * 7 + 7702 = 12602.
    constexpr int frameSeedFactor = 7, frameSeedBase = 7702;
    const InkStrokeStyle frameStyle { 1.2f, 1.0f, true, true, 1.0f, false };

    // The status line: its left edge and margins, and what the visible buttons take from it.
    constexpr int textLeft = 14, textMargins = 28;
    // Used by lineWidth to keep the text clear of the buttons; they go with the button margins
    // below, so change them together.
    constexpr int buttonReserveGap = 18, downloadReserveGap = 10;
    constexpr float lineFontHeight = 12.5f;
    constexpr int twoLinePitch = 14; // a line broken in two: its lines this far apart

    // The buttons, right-aligned: their font, padding, top, the margins and the gap between them.
    constexpr float buttonFontHeight = 11.0f;
    // The vertical margins are twice the top, which leaves 8 above and 8 below a button.
    constexpr int buttonPadding = 20, buttonTop = 8, buttonVerticalMargins = 16;
    // A button's x gets buttonsLeft added after the right margins came off the width, so the
    // rightmost button ends 20 - 10 = 10 short of the banner's edge.
    constexpr int buttonsRightMargins = 20, buttonsLeft = 10, buttonGap = 16;

    // The progress bar along the card's bottom.
    constexpr float barLeft = 11.5f, barRise = 5.0f, barHeight = 2.0f, barShrink = 16.0f;

    constexpr double bytesPerGB = 1073741824.0; // 2^30
    const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    const juce::String loadingText (juce::CharPointer_UTF8 ("loading the library\xe2\x80\xa6 "));
    const juce::String contactingText (juce::CharPointer_UTF8 ("contacting the library service\xe2\x80\xa6"));
    const juce::String downloadingText ("downloading the library");
    const juce::String cannotWriteText ("can't write there. free some space or pick another place, then press download");
    const juce::String damagedText ("the download kept arriving damaged. check the connection and try again");
    const juce::String pausedText ("paused. press download to resume");
    const juce::String connectionLostText ("connection lost. press download");
    const juce::String missingText ("the sound library isn't here yet");
    const juce::String newerContentText ("the sound library is missing newer content");

    juce::String gigabytes (juce::int64 bytes)
    {
        // One decimal, in units of 2^30 bytes: 9663676416 bytes read "9.0".
        return juce::String (static_cast<double> (bytes) / bytesPerGB, 1);
    }

    void prepareButton (juce::TextButton& button, const juce::String& name, Role textOff, Role textOn)
    {
        button.setName (name);
        button.setColour (juce::TextButton::buttonColourId, HousePalette::colourOf (Role::transparent));
        button.setColour (juce::TextButton::buttonOnColourId, HousePalette::colourOf (Role::transparent));
        button.getProperties().set (HouseProperties::editorialDoor, true);
        button.setColour (juce::TextButton::textColourOffId, HousePalette::colourOf (textOff));
        button.setColour (juce::TextButton::textColourOnId, HousePalette::colourOf (textOn));
    }

    // Places a button right-aligned against `right` (taken off it), its width from its text.
    void placeFromRight (juce::TextButton& button, int& right, int height)
    {
        // The width is capped at the room left, so on a narrow banner a button shrinks, down to 0,
        // and does not run off the left. With right at 680 and a 110 wide text, x is 10 + 680 -
        // 110 = 580 and right becomes 570.
        const auto w = std::min (right, LibraryBanner::buttonWidthFor (button.getButtonText()));
        button.setBounds (buttonsLeft + right - w, buttonTop, std::max (w, 0), height);
        right -= w;
    }
}

LibraryBanner::LibraryBanner (LibraryActions& a) : actions (a)
{
    prepareButton (locateButton, "locateButton", Role::amber, Role::amber);
    prepareButton (downloadButton, "downloadButton", Role::amber, Role::amber);
    prepareButton (stopButton, "stopButton", Role::label, Role::light);

    locateButton.setButtonText (locateText);
    locateButton.onClick = [this] { launchChooser(); };
    // Visible from the start, unlike the other two, but the banner itself is hidden below, and
    // updateControls sets the buttons before it shows the banner.
    addAndMakeVisible (locateButton);

    downloadButton.setButtonText (downloadLibraryText);
    downloadButton.onClick = [this] { downloadClicked(); };
    addChildComponent (downloadButton);

    stopButton.setButtonText (stopText);
    stopButton.onClick = [this] { actions.stopLibraryDownload(); };
    addChildComponent (stopButton);

    setVisible (false);
}

LibraryBanner::~LibraryBanner()
{
    // The chooser goes first, while the rest of the banner is still whole.
    chooser.reset();
}

//==============================================================================
void LibraryBanner::setDownloadProgress (LibraryDownloader::State state, LibraryDownloader::Error error, juce::int64 done,
                                         juce::int64 total, int percent)
{
    // The byte counts are left out on purpose: they are stored along with the next change of
    // percent. For 9 GB one percent is about 0.09 GB, so the figure with one decimal lags by
    // roughly one step at most.
    if (state == downloadState && error == downloadError && percent == downloadPercent)
        return;

    downloadState = state;
    downloadError = error;
    bytesDone = done;
    bytesTotal = total;
    downloadPercent = percent;
    updateControls();
    // A hidden banner needs no repaint here; it is painted when it is next shown.
    if (isVisible())
        repaint();
}

void LibraryBanner::setUpdateAvailable (bool available)
{
    if (available == updateAvailable)
        return;

    updateAvailable = available;
    updateControls();
    repaint();
}

void LibraryBanner::setLibraryStatus (LibraryStatus newStatus, int percent)
{
    if (newStatus == status)
    {
        // The percent matters only while loading. Any other repeated status returns without a
        // repaint, so the timer can push the same state over and over.
        if (status == loading && percent != loadPercent)
        {
            loadPercent = percent;
            repaint();
        }
        return;
    }

    // A complaint about a wrong folder is out of date once the library loads or is ready. The
    // standing note is spared, as it must still be read after the load. This comes before
    // updateControls, which looks at the note.
    if (newStatus != missing && ! noteOutlivesLoad)
        note.clear();
    // A resumption would otherwise keep filling the earlier folder, although another library is
    // now being loaded.
    if (newStatus == loading)
        resumeFolder = juce::File();
    status = newStatus;
    updateControls();
    loadPercent = percent;
    // Also on the way to ready: a banner that stays up for a download or the update offer shows
    // another line then.
    repaint();
}

void LibraryBanner::setLibraryFolderUnsaved (bool unsaved)
{
    // Acting on changes alone also keeps a note that was clicked away from coming back: the click
    // leaves folderUnsaved set, so a repeated true ends here.
    if (unsaved == folderUnsaved)
        return;

    folderUnsaved = unsaved;
    if (unsaved)
    {
        showUnsavedNote();
    }
    else if (note == unsavedNote)
    {
        // Both the flag and the text must be gone before updateControls runs, or the banner would
        // stay up over a ready library.
        noteOutlivesLoad = false;
        setNote ({});
        updateControls();
    }
}

void LibraryBanner::setCovered (bool isCoveredNow)
{
    if (isCoveredNow == covered)
        return;
    covered = isCoveredNow;
    updateControls();
}

// Must run after any change to the status, the download state, the update offer, the cover or the
// standing note. Missing and not busy shows locate and download; an update over a ready library
// shows download alone; a running download shows stop alone.
void LibraryBanner::updateControls()
{
    const auto busy = isBusy();
    updateDownloadText();
    locateButton.setVisible (status == missing && ! busy);
    downloadButton.setVisible (! busy && (status == missing || updateAvailable));
    stopButton.setVisible (busy);
    // Both parts are needed: the flag alone, with an empty note, must not hold the banner open.
    // The pointing hand tells the user that this note can be clicked away.
    const auto standingNote = noteOutlivesLoad && note.isNotEmpty();
    setMouseCursor (standingNote ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Covering hides the banner as a whole and leaves the buttons' own visibility as it is. An
    // ordinary note does not keep the banner up over a ready library; only a standing one does.
    setVisible (! covered && (status != ready || busy || updateAvailable || standingNote));
}

void LibraryBanner::updateDownloadText()
{
    // Failure is tested first, so an update that failed also reads "download", the word its status
    // line tells the user to press.
    const auto& text = downloadState == LibraryDownloader::failed ? downloadAgainText
                       : updateAvailable                          ? downloadUpdateText
                                                                  : downloadLibraryText;
    if (text == downloadButton.getButtonText())
        return;
    downloadButton.setButtonText (text);
    // The buttons are right-aligned and sized by their text, so a new text moves the left edge.
    // Setting the text alone would leave the old bounds.
    resized();
}

//==============================================================================
int LibraryBanner::buttonWidthFor (const juce::String& text)
{
    // placeFromRight and, through the buttons' bounds, lineWidth rest on this measure. A text 84.4
    // wide gives 84 + 20 = 104.
    const auto font = houseFont (buttonFontHeight).withExtraKerningFactor (houseLetterSpacing);
    return juce::roundToInt (letterSpacedWidth (font, text.toLowerCase())) + buttonPadding;
}

void LibraryBanner::resized()
{
    // Clamped to 0 so that a banner without a size yet gives empty buttons and no negative bounds.
    const auto fullRight = std::max (0, getWidth() - buttonsRightMargins);
    const auto height = getHeight() > buttonVerticalMargins ? getHeight() - buttonVerticalMargins : 0;

    // The download button keeps its place beside the locate button's, shown or not.
    auto right = fullRight;
    // At a width of 700 with a 110 wide locate button and a 180 wide download button, locate spans
    // 580 to 690. Then right drops to 570, the gap takes it to 554, and download spans 384 to 564.
    placeFromRight (locateButton, right, height);
    right -= std::min (right, buttonGap);
    placeFromRight (downloadButton, right, height);

    // Stop starts again from the full right and shares locate's place. They cannot clash, since
    // updateControls shows stop only while busy and locate only while not.
    auto stopRight = fullRight;
    placeFromRight (stopButton, stopRight, height);
}

// Picks one line by rank: a load, then a running or failed download, then a note, then the
// library's own state. An empty text means there is nothing to say, and paint then draws the card
// alone.
LibraryBanner::Line LibraryBanner::currentLine() const
{
    // A running or failed download comes before the library's own state: it may outlive a library
    // that was located meanwhile.
    if (status == loading)
        return { loadingText + juce::String (loadPercent) + "%", Role::label, loadPercent };

    switch (downloadState)
    {
        case LibraryDownloader::authorising:
        case LibraryDownloader::fetchingManifest:
            // No percent is given, so barPercent stays -1 and no bar is drawn until the download
            // itself runs.
            return { contactingText, Role::label };

        case LibraryDownloader::downloading:
        case LibraryDownloader::finalising:
            return { downloadingText + separator + juce::String (downloadPercent) + "%" + separator + gigabytes (bytesDone) + " of "
                         + gigabytes (bytesTotal) + " GB",
                     Role::label, downloadPercent };

        case LibraryDownloader::failed:
            switch (downloadError)
            {
                case LibraryDownloader::cannotWrite: return { cannotWriteText, Role::red };
                case LibraryDownloader::damaged: return { damagedText, Role::red };
                // Stopped by request and no fault, so it takes the ordinary label colour where the
                // other failures are red.
                case LibraryDownloader::cancelled: return { pausedText, Role::label };
                // A failure without a more exact reason is reported as a lost connection too.
                case LibraryDownloader::none:
                case LibraryDownloader::authorisationFailed:
                case LibraryDownloader::connectionFailed:
                default: return { connectionLostText, Role::red };
            }

        // An idle or finished download has nothing to report, so the library's state decides
        // below.
        case LibraryDownloader::idle:
        case LibraryDownloader::done:
        default: break;
    }

    // With a ready library and no update the standing note is the one thing left to show; any
    // other note is ignored here.
    if (status == ready && ! updateAvailable)
        return noteOutlivesLoad ? Line { note, Role::red } : Line {};
    // A note outranks the two lines below, so a wrong folder is answered at once although the
    // library is still missing.
    if (note.isNotEmpty())
        return { note, Role::red };
    if (status == missing)
        return { missingText, Role::label };
    // Loading and missing have returned above, so what remains is a ready library with an update
    // on offer.
    return { newerContentText, Role::label };
}

void LibraryBanner::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // The sizes are clamped to 0, so a banner smaller than the insets gives an empty card.
    const juce::Rectangle<float> card (cardInset, cardInset, static_cast<float> (std::max (w - cardShrink, 0)),
                                       static_cast<float> (std::max (h - cardShrink, 0)));
    g.setColour (HousePalette::colourOf (Role::card));
    g.fillRect (card);
    g.setColour (HousePalette::colourOf (Role::bannerFrame));
    drawInkBox (g, w * frameSeedFactor + frameSeedBase, frameStyle, card, 0.0f);

    const auto line = currentLine();
    if (line.text.isNotEmpty())
    {
        const auto textWidth = lineWidth();
        // Breaks the text against the same width it is then drawn in; two different widths could
        // cut a line that was measured as fitting.
        const auto lines = lineBreaks (line.text, textWidth);
        g.setFont (houseFont (lineFontHeight));
        g.setColour (HousePalette::colourOf (line.colour));
        if (lines.size() == 1)
        {
            // The full height is the text's box, so a single line is centred vertically. The last
            // argument lets JUCE end a text that is too long with an ellipsis.
            g.drawText (lines[0], textLeft, 0, textWidth, h, juce::Justification::centredLeft, true);
        }
        else
        {
            // Two lines, centred on the banner's middle as one.
            const auto top = h / 2 - twoLinePitch;
            for (int i = 0; i < lines.size(); ++i)
                g.drawText (lines[i], textLeft, top + i * twoLinePitch, textWidth, twoLinePitch, juce::Justification::centredLeft, true);
        }
    }

    // Percent 0 passes this test too but gives a bar of width 0; -1 stands for no bar.
    if (line.barPercent >= 0)
    {
        // The bar is inset by 8 on each side of the card, hence barLeft = 3.5 + 8 and a shrink of
        // 16. A 693 wide card at 50 percent gives (693 - 16) * 0.5 = 338.5.
        const auto barWidth = std::max (0.0f, (card.getWidth() - barShrink) * static_cast<float> (line.barPercent) / 100.0f);
        g.setColour (HousePalette::colourOf (Role::progressBar));
        g.fillRect (juce::Rectangle<float> (barLeft, card.getBottom() - barRise, barWidth, barHeight));
    }
}

// Mirrors the placing in resized and relies on updateControls having set which buttons show.
int LibraryBanner::lineWidth() const
{
    auto width = std::max (getWidth() - textMargins, 0);
    if ((status == missing || updateAvailable) && (locateButton.isVisible() || downloadButton.isVisible()))
    {
        // Locate's width comes off even when it is hidden, because resized keeps its place free.
        // For 700 wide with buttons of 110 and 180: 672 - 128 - 190 = 354, so the text ends at
        // 368, 16 before the download button.
        width -= locateButton.getWidth() + buttonReserveGap;
        if (downloadButton.isVisible())
            width -= downloadButton.getWidth() + downloadReserveGap;
    }
    else if (stopButton.isVisible())
    {
        // While a download runs, stop is the one button showing, so its width alone is reserved.
        width -= stopButton.getWidth() + buttonReserveGap;
    }
    return std::max (width, 0);
}

juce::StringArray LibraryBanner::lineBreaks (const juce::String& text, int width)
{
    const auto font = houseFont (lineFontHeight);
    const auto fits = [&font, width] (const juce::String& t) { return font.getStringWidthFloat (t) <= static_cast<float> (width); };
    // A text without a space cannot be broken, so it comes back whole even when too wide, and
    // drawing cuts it.
    if (fits (text) || ! text.containsChar (' '))
        return { text };

    // The first line takes as many words as fit (at least one); the second the rest.
    juce::StringArray words;
    // No quote characters are passed, so the apostrophe in "can't" is an ordinary part of its
    // word.
    words.addTokens (text, " ", {});
    auto first = words[0];
    int next = 1;
    // If "the sound library" fits but "the sound library isn't" does not, the second line becomes
    // "isn't here yet". The first word is taken unmeasured, so the loop moves on even at width 0.
    while (next < words.size() && fits (first + " " + words[next]))
        first += " " + words[next++];

    juce::StringArray rest;
    for (int i = next; i < words.size(); ++i)
        rest.add (words[i]);
    // The second line is not measured here; paint shortens it if it is still too wide.
    return { first, rest.joinIntoString (" ") };
}

void LibraryBanner::mouseDown (const juce::MouseEvent&)
{
    // A click on the standing note says it has been read: the banner goes when nothing else
    // keeps it up.
    if (! noteOutlivesLoad || currentLine().text != note)
        return;
    // Flag and text go before updateControls, which would otherwise still count the note as
    // standing. folderUnsaved stays as it is, since the folder is still not saved.
    noteOutlivesLoad = false;
    note.clear();
    updateControls();
    repaint();
}

//==============================================================================
void LibraryBanner::downloadClicked()
{
    // A folder that could not be written is no place to resume, for the update as for the whole
    // library: the user picks another, starting beside the one that failed.
    if (downloadState == LibraryDownloader::failed && downloadError == LibraryDownloader::cannotWrite)
    {
        // Checked before the resumption below: resumeFolder may still name the folder that refused
        // the write, and resuming would fail there again.
        launchDownloadChooser (placeBesideFailure());
        return;
    }

    // A download of this run that stopped or failed resumes where it was going: another folder
    // would start the whole library again and leave the partial one behind.
    if (downloadState == LibraryDownloader::failed && resumeFolder.getFullPathName().isNotEmpty())
    {
        // An older note would otherwise come back into view once the download's own line is gone.
        setNote ({});
        downloadInto (resumeFolder);
        return;
    }

    // The update (or the resumption of an interrupted one) goes into the saved library folder.
    if (updateAvailable)
    {
        // The saved path is the library folder itself, so no subfolder is added, unlike in
        // downloadInto. No chooser opens either.
        actions.startLibraryDownload (loadLibraryPath());
        return;
    }

    launchDownloadChooser (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

juce::File LibraryBanner::placeBesideFailure() const
{
    // This is the folder the user picked, not the subfolder being filled, so opening here is
    // already beside the failed place. An empty or vanished folder fails the test and falls
    // through.
    if (resumeFolder.isDirectory())
        return resumeFolder;

    // An update goes into the library folder itself; a new place is one beside it.
    const auto library = loadLibraryPath();
    // A library at /Music/Lib opens the chooser in /Music. The path may be empty when nothing is
    // saved, and the parent may be gone, so both are checked before falling back to the home
    // folder.
    if (updateAvailable && library.getFullPathName().isNotEmpty() && library.getParentDirectory().isDirectory())
        return library.getParentDirectory();
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void LibraryBanner::launchChooser()
{
    launchFolderChooser (locateTitle, LibraryFolderChoice::chooserStartFolder(), &LibraryBanner::locatedFolder);
}

void LibraryBanner::launchDownloadChooser (const juce::File& start)
{
    launchFolderChooser (downloadTitle, start, &LibraryBanner::downloadFolderChosen);
}

void LibraryBanner::launchFolderChooser (const juce::String& title, const juce::File& start,
                                         void (LibraryBanner::*chosen) (const juce::String&))
{
    // The dialog answers later, when the banner may already be deleted. The SafePointer turns null
    // then, so both handlers test it before they touch the banner.
    const juce::Component::SafePointer<LibraryBanner> safe (this);
    LibraryFolderChoice::launch (
        chooser, title, start,
        [safe, chosen] (const juce::String& path) {
            // Calls the member function the caller handed in, which lets locating and downloading
            // share this one launch.
            if (safe != nullptr)
                (safe.getComponent()->*chosen) (path);
        },
        [safe] {
            if (safe != nullptr && safe->onChooserEnded)
                safe->onChooserEnded();
        });
}

void LibraryBanner::locatedFolder (const juce::String& path)
{
    // An empty root means that no library was found for the chosen path; nothing is loaded then,
    // and the current state is kept.
    const auto root = LibraryFolderChoice::findLibraryRoot (actions, juce::File (path));
    if (root.getFullPathName().isEmpty())
    {
        setNote (noLibraryNote);
        return;
    }

    // The folder loads either way; one the settings file refused lasts until the user quits.
    noteOutlivesLoad = false;
    setNote ({});
    // The call returns false when the settings file refused the folder, hence the negation.
    // Storing the result here makes a later push of the same value through setLibraryFolderUnsaved
    // do nothing.
    folderUnsaved = ! actions.useLibraryFolder (root, true);
    if (folderUnsaved)
        showUnsavedNote();
}

void LibraryBanner::downloadFolderChosen (const juce::String& path)
{
    const juce::File folder (path);
    // The path that comes back need not be an existing folder. Leaving here keeps the earlier
    // resumeFolder.
    if (! folder.isDirectory())
    {
        setNote (noFolderNote);
        return;
    }

    // Whether the settings file takes the folder the download fills is noted afresh once it is
    // complete (a folder held for this run only says so again meanwhile).
    noteOutlivesLoad = false;
    // Cleared so that a refusal reported later counts as a change in setLibraryFolderUnsaved and
    // puts the note up again.
    folderUnsaved = false;
    setNote ({});
    // Kept as chosen, without the subfolder: downloadInto adds that on every call, so a resumption
    // arrives at the same place.
    resumeFolder = folder;
    downloadInto (folder);
}

void LibraryBanner::downloadInto (const juce::File& folder)
{
    // If the first name is "Velmo Samples", choosing /Music downloads into /Music/Velmo Samples.
    actions.startLibraryDownload (folder.getChildFile (actions.samplesFolderNames()[0]));
}

void LibraryBanner::showUnsavedNote()
{
    // The flag and the note are both set before updateControls, which needs the two together to
    // keep the banner up over a ready library.
    noteOutlivesLoad = true;
    setNote (unsavedNote);
    updateControls();
}

// Changes the text and repaints, no more. Where a note also decides whether the banner shows, the
// caller must run updateControls itself.
void LibraryBanner::setNote (const juce::String& text)
{
    if (text == note)
        return;
    note = text;
    repaint();
}
