#include "core/AtomicFileWriter.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // One write call moves at most this much (Linux caps a single write just below 2 GiB).
    constexpr size_t largestWrite = 1u << 30;

    // The hex digits of a part file's tag, and how often a taken name is drawn again.
    constexpr int tagDigits = 16;
    constexpr int partNameTries = 8;

    // The most links followed to the file a user keeps, as the system follows in a path.
    constexpr int maxLinkHops = 40;

    constexpr mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
    constexpr mode_t modeBits = 07777;

    juce::String folderOf (const juce::String& path)
    {
        const auto slash = path.lastIndexOfChar ('/');
        return slash > 0 ? path.substring (0, slash) : juce::String ("/");
    }

    void syncFolder (const juce::String& folder)
    {
        const int fd = ::open (folder.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        // The rename is done: a file system that cannot sync a folder still has the new file.
        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    juce::uint64 drawTag()
    {
        juce::uint64 tag = 0;

        // The kernel's generator; should it fail, the clock and the process still tell writers
        // apart, and the exclusive create catches the rest.
        if (::getrandom (&tag, sizeof (tag), 0) != (ssize_t) sizeof (tag))
            tag = (juce::uint64) juce::Time::getHighResolutionTicks() ^ ((juce::uint64)::getpid() << 40);

        return tag;
    }

    // Creates a part file of this write's own beside the target; -1 when none could be made. A
    // target whose name leaves no room for the tag gets a part file of the tag alone.
    int createPart (const juce::String& targetPath, juce::String& part)
    {
        constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        auto stem = targetPath;

        for (int attempt = 0; attempt < partNameTries; ++attempt)
        {
            part = stem + "." + juce::String::toHexString ((juce::int64) drawTag()).paddedLeft ('0', tagDigits)
                   + AtomicFileWriter::partSuffix;
            const int fd = ::open (part.toRawUTF8(), flags, 0666);

            if (fd >= 0 || (errno != EEXIST && (errno != ENAMETOOLONG || stem != targetPath)))
                return fd;

            if (errno == ENAMETOOLONG)
                stem = folderOf (targetPath) + "/";
        }

        return -1;
    }

    // Removes the part files of the target that no running write can own any more.
    void removeStaleParts (const juce::String& targetPath)
    {
        const auto folder = folderOf (targetPath);
        const auto name = targetPath.fromLastOccurrenceOf ("/", false, false);
        const auto staleBefore = std::time (nullptr) - AtomicFileWriter::stalePartMinutes * 60;
        auto* dir = ::opendir (folder.toRawUTF8());

        if (dir == nullptr)
            return;

        while (const auto* entry = ::readdir (dir))
        {
            const auto entryName = juce::String::fromUTF8 (entry->d_name);
            const auto path = folder + "/" + entryName;
            struct stat info;

            if (AtomicFileWriter::isPartFileOf (entryName, name) && ::lstat (path.toRawUTF8(), &info) == 0 && info.st_mtime < staleBefore)
                ::unlink (path.toRawUTF8());
        }

        ::closedir (dir);
    }

    // The file a link names, link after link; the path itself when it is no link (or names
    // nothing yet). Nothing for a loop or a link that cannot be read.
    std::optional<juce::String> resolveLinks (juce::String path)
    {
        for (int hop = 0; hop < maxLinkHops; ++hop)
        {
            struct stat info;

            if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
                return path;

            char target[PATH_MAX];
            const auto length = ::readlink (path.toRawUTF8(), target, sizeof (target));

            if (length <= 0 || (size_t) length >= sizeof (target))
                return std::nullopt;

            const auto named = juce::String::fromUTF8 (target, (int) length);
            path = named.startsWithChar ('/') ? named : folderOf (path) + "/" + named;
        }

        return std::nullopt;
    }

    struct Destination
    {
        juce::String path;
        std::optional<mode_t> keptMode; // the mode of the file replaced, when it is kept
    };

    // Where the bytes go and the mode they are created with; nothing when the write is refused.
    std::optional<Destination> destinationOf (const juce::String& targetPath, AtomicFileWriter::Existing existing)
    {
        if (existing == AtomicFileWriter::Existing::replaced)
            return Destination { targetPath, std::nullopt };

        const auto path = resolveLinks (targetPath);

        if (! path.has_value())
            return std::nullopt;

        struct stat info;

        if (::stat (path->toRawUTF8(), &info) != 0)
            return Destination { *path, std::nullopt };

        // Read-only for everyone (even for root, who may write anything), or for this user.
        if ((info.st_mode & writeBits) == 0 || ::access (path->toRawUTF8(), W_OK) != 0)
            return std::nullopt;

        return Destination { *path, info.st_mode & modeBits };
    }

    bool writePart (int fd, const void* data, size_t size, std::optional<mode_t> keptMode, AtomicFileWriter::Sync sync)
    {
        // The mode the file had: the umask narrowed the one the part file was created with.
        bool written = (! keptMode.has_value() || ::fchmod (fd, *keptMode) == 0) && AtomicFileWriter::writeAll (fd, data, size);

        // A full disk or a failed device may only show when the data reaches it.
        if (written && sync == AtomicFileWriter::Sync::fileAndFolder)
            written = ::fsync (fd) == 0;

        return ::close (fd) == 0 && written;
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

bool AtomicFileWriter::isPartFileOf (const juce::String& fileName, const juce::String& targetName)
{
    const auto isTag = [] (const juce::String& tag) {
        return tag.length() == tagDigits + 1 && tag[0] == '.' && tag.substring (1).containsOnly ("0123456789abcdef");
    };

    if (! fileName.endsWith (partSuffix))
        return false;

    const auto stem = fileName.dropLastCharacters (juce::String (partSuffix).length());

    // The tag alone: the part file of a target whose name left no room for it.
    if (isTag (stem))
        return true;

    return stem.startsWith (targetName) && (stem == targetName || isTag (stem.substring (targetName.length())));
}

bool AtomicFileWriter::replace (const juce::String& targetPath, const void* data, size_t size, Sync sync, Existing existing)
{
    const auto destination = destinationOf (targetPath, existing);

    if (! destination.has_value())
        return false;

    const auto& target = destination->path;

    if (sync == Sync::fileAndFolder)
        removeStaleParts (target);

    juce::String part;
    const int fd = createPart (target, part);

    if (fd < 0)
        return false;

    if (! writePart (fd, data, size, destination->keptMode, sync) || ::rename (part.toRawUTF8(), target.toRawUTF8()) != 0)
    {
        ::unlink (part.toRawUTF8());
        return false;
    }

    if (sync == Sync::fileAndFolder)
        syncFolder (folderOf (target));

    return true;
}

bool AtomicFileWriter::replace (const juce::File& target, const juce::String& text, Existing existing)
{
    if (target == juce::File())
        return false;

    return replace (target.getFullPathName(), text.toRawUTF8(), text.getNumBytesAsUTF8(), Sync::fileAndFolder, existing);
}
