#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

/** A 256 KiB tmpfs mounted on a folder (made when missing) for the life of the object. Once the
    files that must survive are in place, fill() takes every page but the last, so that the next
    write of more than a page stops short after one page and then fails with ENOSPC, as on a
    nearly full disk (fill (0) leaves none). Mounting needs root; a test skips when it is not permitted:

        FullVolume volume (folder);
        VELMO_SKIP_WITHOUT (volume); */
class FullVolume
{
public:
    static constexpr int bytes = 256 * 1024;
    static constexpr int page = 4096;

    explicit FullVolume (const juce::File& folder) : path (folder.getFullPathName())
    {
        folder.createDirectory();

        if (::mount ("tmpfs", path.toRawUTF8(), "tmpfs", 0, ("size=" + juce::String (bytes)).toRawUTF8()) == 0)
            mounted = true;
        else
            reason = juce::String ("mounting a tmpfs on ") + path + " was refused (" + juce::String (std::strerror (errno))
                     + "): the full-disk case needs root";
    }

    ~FullVolume()
    {
        if (mounted)
            ::umount2 (path.toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const { return mounted; }
    const juce::String& whyNot() const { return reason; }

    /** Fills the volume with a file of its own ("full.fill"), then gives back pagesLeft pages. */
    void fill (int pagesLeft = 1) const
    {
        const auto filler = path + "/full.fill";
        const int fd = ::open (filler.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        const std::string block ((size_t) page, 'f');
        off_t size = 0;
        ssize_t written = 0;

        while ((written = ::write (fd, block.data(), block.size())) > 0)
            size += written;

        ASSERT_GE (size, (off_t) page * pagesLeft);
        ASSERT_EQ (::ftruncate (fd, size - (off_t) page * pagesLeft), 0);
        ::close (fd);
    }

    /** A file's bytes, to show that a failed write left them as they were. */
    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** Takes the filler away again. */
    void empty() const { ::unlink ((path + "/full.fill").toRawUTF8()); }

private:
    juce::String path, reason;
    bool mounted = false;
};

#define VELMO_SKIP_WITHOUT(volume) \
    if (! (volume).isMounted())    \
    GTEST_SKIP() << (volume).whyNot()
