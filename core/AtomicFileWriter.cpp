#include "core/AtomicFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // One write call moves at most this much (Linux caps a single write just below 2 GiB).
    constexpr size_t largestWrite = 1u << 30;

    void syncFolderOf (const juce::String& path)
    {
        const auto slash = path.lastIndexOfChar ('/');
        const auto folder = slash > 0 ? path.substring (0, slash) : juce::String ("/");
        const int fd = ::open (folder.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        // The rename is done: a file system that cannot sync a folder still has the new file.
        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
}

bool AtomicFileWriter::writeAll (int fd, const void* data, size_t size)
{
    auto* next = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto count = ::write (fd, next, juce::jmin (size, largestWrite));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            return false;

        next += count;
        size -= (size_t) count;
    }

    return true;
}

bool AtomicFileWriter::replace (const juce::String& targetPath, const void* data, size_t size, Sync sync)
{
    const auto part = targetPath + partSuffix;
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open (part.toRawUTF8(), flags, 0666);

    // Something in the part file's place (left by an interrupted run, or a link, which is removed
    // and never followed) goes, and the open is tried once more.
    if (fd < 0 && errno == EEXIST && ::unlink (part.toRawUTF8()) == 0)
        fd = ::open (part.toRawUTF8(), flags, 0666);

    if (fd < 0)
        return false;

    bool written = writeAll (fd, data, size);

    // A full disk or a failed device may only show when the data reaches it.
    if (written && sync == Sync::fileAndFolder)
        written = ::fsync (fd) == 0;

    written = ::close (fd) == 0 && written;

    if (! written || ::rename (part.toRawUTF8(), targetPath.toRawUTF8()) != 0)
    {
        ::unlink (part.toRawUTF8());
        return false;
    }

    if (sync == Sync::fileAndFolder)
        syncFolderOf (targetPath);

    return true;
}

bool AtomicFileWriter::replace (const juce::File& target, const juce::String& text)
{
    if (target == juce::File())
        return false;

    return replace (target.getFullPathName(), text.toRawUTF8(), text.getNumBytesAsUTF8());
}
