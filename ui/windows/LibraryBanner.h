#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LibraryActions;

// The banner over the bottom of the face that says what the library is doing and offers to locate,
// download, stop, resume or update it. The editor's timer pushes the state in through the setters.
class LibraryBanner : public juce::Component
{
public:
    enum LibraryStatus
    {
        ready = 0,
        missing = 1,
        loading = 2
    };

    explicit LibraryBanner (const LibraryActions&);
    ~LibraryBanner() override;

    void setDownloadProgress (int state, int error, juce::int64 bytesDone, juce::int64 bytesTotal, int percent);
    void setUpdateAvailable (bool);
    void setLibraryStatus (LibraryStatus, int percent);

    std::function<void (const juce::File& folder)> onLocate;
    std::function<void (const juce::File& folder)> onDownloadTo;
    std::function<void()> onStop;
    std::function<void()> onDownloadUpdate;

private:
    const LibraryActions& actions;
    LibraryStatus status = ready;
    int loadPercent = 0;
    bool updateAvailable = false;
    int downloadState = 0, downloadError = 0, downloadPercent = 0;
    juce::int64 downloadBytesDone = 0, downloadBytesTotal = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryBanner)
};
