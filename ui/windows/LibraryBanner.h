#pragma once

#include "download/LibraryDownloader.h"
#include "ui/foundation/HousePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LibraryActions;

// The strip over the bottom of the face through which the user gets the sample library: one line
// saying what the library or its download is doing (or what went wrong), a thin progress bar while
// something loads, and up to three text buttons: "locate library…", the download button (the whole
// library, a resumption, or only the update) and "stop". It shows while the library is missing or
// loading, a download runs, or newer content is offered, and hides otherwise.
//
// The editor's timer pushes the library and download state in through the three setters, which
// do nothing when nothing shown changed. Locating, downloading and stopping are asked of the
// library actions the banner is given.
class LibraryBanner : public juce::Component
{
public:
    enum LibraryStatus
    {
        ready = 0,   // the sampler has sounds and no load runs
        missing = 1, // no sounds and no load runs
        loading = 2  // a library load runs
    };

    explicit LibraryBanner (LibraryActions&);
    ~LibraryBanner() override;

    // One of the banner's folder choosers has closed, chosen or cancelled: the dialog took the
    // keyboard focus, and the owner gives it back.
    std::function<void()> onChooserEnded;

    // A download's state, error, bytes (done and in flight) and percent 0 … 100. Only a change of
    // the state, the error or the percent is taken: byte counts alone change nothing shown.
    void setDownloadProgress (LibraryDownloader::State, LibraryDownloader::Error, juce::int64 bytesDone,
                              juce::int64 bytesTotal, int percent);
    // The loaded library lacks newer optional content: the download button offers the update.
    void setUpdateAvailable (bool);
    // The library's state, and its load percent 0 … 100 while loading. A load that starts ends
    // the resumption of an earlier download: the update then goes into the library that loads.
    void setLibraryStatus (LibraryStatus, int percent);
    // The library folder, located or downloaded, holds for this run only: the settings file
    // refused it. Becoming so shows the standing note; no longer being so takes it away.
    void setLibraryFolderUnsaved (bool);
    // An overlay (a door window, the drawer, the settings sheet) covers the face: the banner hides
    // meanwhile and comes back, as its state has it, when the face is uncovered.
    void setCovered (bool);
    bool isCovered() const noexcept { return covered; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The status line as painted: its text, its colour and the progress bar's percent (-1: none).
    struct Line
    {
        juce::String text;
        HousePalette::Role colour = HousePalette::Role::label;
        int barPercent = -1;
    };
    Line currentLine() const;
    // The room the status line has beside the buttons that show.
    int lineWidth() const;
    // A line as it is drawn in that room: whole when it fits, else broken at a word into two lines
    // (the second cut with "…" if even that is not enough).
    static juce::StringArray lineBreaks (const juce::String& text, int width);

    LibraryStatus getLibraryStatus() const noexcept { return status; }
    bool offersUpdate() const noexcept { return updateAvailable; }
    const juce::String& getNote() const noexcept { return note; }
    // Where a stopped or failed download of this run resumes without a chooser (empty: none).
    const juce::File& getResumeFolder() const noexcept { return resumeFolder; }

    // A button's width: its lower-cased text, letter-spaced, in the button font, plus the padding.
    static int buttonWidthFor (const juce::String& text);

    // The texts the banner shows.
    static const juce::String locateText, downloadLibraryText, downloadUpdateText, stopText;
    static const juce::String locateTitle, downloadTitle;
    static const juce::String noLibraryNote, noFolderNote, unsavedNote;
    // The download button's text while a failed download's line asks to "press download".
    static const juce::String downloadAgainText;

    juce::TextButton locateButton, downloadButton, stopButton;

private:
    bool isBusy() const noexcept { return LibraryDownloader::isBusy (downloadState); }
    // The one visibility rule: which buttons show, and whether the banner does.
    void updateControls();
    void downloadClicked();
    void launchChooser();
    void launchDownloadChooser (const juce::File& start);
    // A folder chooser whose chosen path goes to `chosen`; its end, chosen or not, is reported.
    void launchFolderChooser (const juce::String& title, const juce::File& start, void (LibraryBanner::*chosen) (const juce::String&));
    void locatedFolder (const juce::String& path);
    void downloadFolderChosen (const juce::String& path);
    void setNote (const juce::String&);
    // The note that the folder lasts until quitting, standing over a ready library until clicked.
    void showUnsavedNote();
    // Where the chooser opens after a download could not write: beside the place that failed.
    juce::File placeBesideFailure() const;
    // Downloads the library into the folder the user chose (or the one a stopped download resumes
    // in): into its subfolder under the first of the library's folder names.
    void downloadInto (const juce::File& folder);
    // The download button's text for the current state; its place follows its width.
    void updateDownloadText();

    LibraryActions& actions;
    LibraryStatus status = ready;
    int loadPercent = -1;
    juce::String note;
    // The note says the located folder lasts for this run only: it outlives the load and keeps the
    // banner up over a ready library until it is clicked away.
    bool noteOutlivesLoad = false;
    bool folderUnsaved = false;
    bool covered = false;
    bool updateAvailable = false;
    LibraryDownloader::State downloadState = LibraryDownloader::idle;
    LibraryDownloader::Error downloadError = LibraryDownloader::none;
    juce::int64 bytesDone = 0, bytesTotal = 0;
    int downloadPercent = -1;
    juce::File resumeFolder;
    // Declared last, so it goes first: its result handler checks that the banner still exists.
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryBanner)
};
