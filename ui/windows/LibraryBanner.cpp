#include "ui/windows/LibraryBanner.h"

#include "ui/windows/LibraryActions.h"

LibraryBanner::LibraryBanner (const LibraryActions& a) : actions (a)
{
    setVisible (false);
}

LibraryBanner::~LibraryBanner() = default;

void LibraryBanner::setDownloadProgress (int state, int error, juce::int64 bytesDone, juce::int64 bytesTotal, int percent)
{
    downloadState = state;
    downloadError = error;
    downloadBytesDone = bytesDone;
    downloadBytesTotal = bytesTotal;
    downloadPercent = percent;
}

void LibraryBanner::setUpdateAvailable (bool available)
{
    updateAvailable = available;
}

void LibraryBanner::setLibraryStatus (LibraryStatus newStatus, int percent)
{
    status = newStatus;
    loadPercent = percent;
}
