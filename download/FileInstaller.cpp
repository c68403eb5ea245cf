#include "download/FileInstaller.h"

#include "download/LibraryManifest.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // One write call moves at most this much (Linux caps a single write just below 2 GiB).
    constexpr size_t largestWrite = 1u << 30;

    juce::String realPathOf (const juce::String& path)
    {
        char* resolved = ::realpath (path.toRawUTF8(), nullptr);

        if (resolved == nullptr)
            return {};

        const auto text = juce::String::fromUTF8 (resolved);
        std::free (resolved);
        return text;
    }

    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto count = ::write (fd, data, juce::jmin (size, largestWrite));

            if (count < 0 && errno == EINTR)
                continue;

            if (count <= 0)
                return false;

            data += count;
            size -= (size_t) count;
        }

        return true;
    }

    juce::String parentOf (const juce::String& relativePath)
    {
        const auto slash = relativePath.lastIndexOfChar ('/');
        return slash > 0 ? relativePath.substring (0, slash) : juce::String();
    }
}

FileInstaller::FileInstaller (const juce::File& installFolder)
    : root (realPathOf (installFolder.getFullPathName()))
{
    struct stat info
    {
    };

    if (root.isNotEmpty() && ::stat (root.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
        folders[{}] = { root, (juce::uint64) info.st_dev };
    else
        root = {};
}

bool FileInstaller::isInside (const juce::String& realPath) const
{
    return root.isNotEmpty() && (realPath == root || root == "/" || realPath.startsWith (root + "/"));
}

const FileInstaller::Folder* FileInstaller::resolve (const juce::String& relativeFolder)
{
    if (const auto known = folders.find (relativeFolder); known != folders.end())
        return &known->second;

    if (relativeFolder.isEmpty())
        return nullptr;

    const auto* parent = resolve (parentOf (relativeFolder));

    if (parent == nullptr)
        return nullptr;

    const auto candidate = parent->realPath + "/" + relativeFolder.fromLastOccurrenceOf ("/", false, false);
    struct stat info
    {
    };

    if (::lstat (candidate.toRawUTF8(), &info) != 0)
    {
        if (errno != ENOENT || (::mkdir (candidate.toRawUTF8(), 0777) != 0 && errno != EEXIST)
            || ::lstat (candidate.toRawUTF8(), &info) != 0)
            return nullptr;
    }

    auto real = candidate;

    if (S_ISLNK (info.st_mode))
    {
        // A link may point anywhere: only its real location counts.
        real = realPathOf (candidate);

        if (real.isEmpty() || ! isInside (real) || ::stat (real.toRawUTF8(), &info) != 0)
            return nullptr;
    }

    if (! S_ISDIR (info.st_mode))
        return nullptr;

    return &(folders[relativeFolder] = { real, (juce::uint64) info.st_dev });
}

bool FileInstaller::install (const juce::String& path, const void* data, size_t size)
{
    const auto* folder = resolve (parentOf (path));

    if (folder == nullptr)
        return false;

    if (! replaceFile (folder->realPath + "/" + path.fromLastOccurrenceOf ("/", false, false), data, size))
        return false;

    writtenDevices.emplace (folder->device, folder->realPath);
    return true;
}

bool FileInstaller::replaceFile (const juce::String& target, const void* data, size_t size)
{
    const auto part = target + LibraryManifest::partSuffix;
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open (part.toRawUTF8(), flags, 0666);

    // Something in the part file's place (left by an interrupted run, or a link, which is removed
    // and never followed) goes, and the open is tried once more.
    if (fd < 0 && errno == EEXIST && ::unlink (part.toRawUTF8()) == 0)
        fd = ::open (part.toRawUTF8(), flags, 0666);

    if (fd < 0)
        return false;

    bool written = writeAll (fd, static_cast<const char*> (data), size);
    written = ::close (fd) == 0 && written;

    if (! written || ::rename (part.toRawUTF8(), target.toRawUTF8()) != 0)
    {
        ::unlink (part.toRawUTF8());
        return false;
    }

    return true;
}

juce::StringArray FileInstaller::devicesWritten() const
{
    juce::StringArray result;

    for (const auto& [device, folder] : writtenDevices)
        result.add (folder);

    return result;
}
