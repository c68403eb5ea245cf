#include "core/RegularFileStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int RegularFileStream::openDescriptor (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info = {};

    // Whatever is not a regular file is not even opened (a device's open may do something)...
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return -1;

    // ...and should the name have been swapped for one since, O_NONBLOCK keeps the open of a FIFO
    // from waiting for a writer, and the type is checked again on what was opened. Reading a
    // regular file then blocks as usual.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return -1;

    const int flags = ::fcntl (fd, F_GETFL);

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || flags < 0 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    {
        ::close (fd);
        return -1;
    }

    return fd;
}

RegularFileStream::RegularFileStream (const juce::File& file, std::function<bool()> stopCheck)
    : descriptor (openDescriptor (file)), shouldStop (std::move (stopCheck))
{
    struct stat info = {};

    if (descriptor >= 0 && ::fstat (descriptor, &info) == 0)
        size = (juce::int64) info.st_size;
}

RegularFileStream::~RegularFileStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::int64 RegularFileStream::getTotalLength()
{
    return size;
}

int RegularFileStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0)
        return 0;

    ssize_t got = 0;

    if (! stopped && shouldStop && shouldStop())
        stopped = true;

    if (descriptor >= 0 && ! stopped)
    {
        do
            got = ::pread (descriptor, destBuffer, (size_t) maxBytesToRead, (off_t) position);
        while (got < 0 && errno == EINTR);
    }

    if (got < maxBytesToRead)
        ++readsCutShort;

    if (got <= 0)
        return 0;

    position += got;
    return (int) got;
}

bool RegularFileStream::isExhausted()
{
    // A stopped stream is at its end for its reader too (the framework's FLAC reader asks this,
    // not the read's count, whether to go on).
    return position >= size || stopped;
}

juce::int64 RegularFileStream::getPosition()
{
    return position;
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || newPosition < 0)
        return false;

    position = newPosition;
    return true;
}
