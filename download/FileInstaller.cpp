/*
 * Maps a relative file path to a checked real folder and puts the bytes there. install asks
 * resolve for the parent folder; resolve recurses up to the nearest known folder, then comes back
 * down one level at a time, creating what is missing and testing what exists. Accepted levels stay
 * in a map that the constructor seeds with the root, so an unresolved root leaves the map empty
 * and makes every install fail.
 */
#include "download/FileInstaller.h"

#include "core/AtomicFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
    juce::String realPathOf (const juce::String& path)
    {
        char* resolved = ::realpath (path.toRawUTF8(), nullptr);

        if (resolved == nullptr)
            return {};

        const auto text = juce::String::fromUTF8 (resolved);
        std::free (resolved);
        return text;
    }

    juce::String parentOf (const juce::String& relativePath)
    {
        const auto slash = relativePath.lastIndexOfChar ('/');
        // "a/b/c.wav" gives "a/b"; "c.wav" gives "", the key of the install folder.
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
    // The added slash keeps "/lib" from accepting "/library"; a root of "/" needs its own test
    // because nothing resolved starts with "//".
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

    // lstat shows a link as a link instead of following it. EEXIST is accepted because something
    // else may have created the name in between; the second lstat then tells what it is.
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

    // Pointers into a std::map survive later insertions, so a returned folder stays valid while
    // more are added.
    return &(folders[relativeFolder] = { real, (juce::uint64) info.st_dev });
}

bool FileInstaller::install (const juce::String& path, const void* data, size_t size)
{
    const auto* folder = resolve (parentOf (path));

    if (folder == nullptr)
        return false;

    // Not synced here: the caller syncs every file system written to before it records a file.
    const auto target = folder->realPath + "/" + path.fromLastOccurrenceOf ("/", false, false);

    if (! AtomicFileWriter::replace (target, data, size, AtomicFileWriter::Sync::none))
        return false;

    writtenDevices.emplace (folder->device, folder->realPath);
    return true;
}

juce::StringArray FileInstaller::devicesWritten() const
{
    juce::StringArray result;

    for (const auto& [device, folder] : writtenDevices)
        result.add (folder);

    return result;
}
