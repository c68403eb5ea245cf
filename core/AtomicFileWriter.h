#pragma once

#include <juce_core/juce_core.h>

/** Replaces a file the instrument keeps, all or nothing. The bytes go to a part file of this write's
    own beside the target, "<target>.<16 hex digits>.part", created exclusively (never a file or a
    link already there); every byte is written or the whole write fails (a full disk, an I/O error,
    a write that stops short); the part file is synced and only then renamed over the target, and
    the folder is synced after the rename. On any failure the part file is removed and the target
    is left byte for byte as it was. Two writes of one target at once each write their own part
    file: each reports whether its bytes were renamed over the target, and the target is always one
    of them whole.

    Another write's part file is never removed: one older than stalePartMinutes was left by a write
    that never reached its rename (a crash, a kill), and a synced write of the same target removes
    it.

    Plain POSIX calls, no probing: a download installs thousands of files through here. */
class AtomicFileWriter
{
public:
    /** What ends the name of the file being written. */
    static constexpr const char* partSuffix = ".part";

    /** A part file older than this belongs to no write still running (a write changes its part
        file as it goes, and syncs and renames it within moments of its last byte). */
    static constexpr int stalePartMinutes = 10;

    enum class Sync
    {
        /** The part file before the rename, the folder after it; stale part files of the target go. */
        fileAndFolder,
        /** Nothing: the caller syncs the file system before it relies on the file. */
        none
    };

    /** What a file already at the target is to the write. */
    enum class Existing
    {
        /** Whatever is there is replaced: a link by the new file itself, whatever its mode. */
        replaced,
        /** A file the user keeps (a moment, the settings): a link is written through to the file it
            names (the part file goes beside that file, in its folder, and is renamed over it); a
            file no one may write is refused; the new file keeps the old one's mode. */
        usersOwn
    };

    /** Replaces the file at targetPath (a full path) with the bytes. False when any step failed. */
    static bool replace (const juce::String& targetPath, const void* data, size_t size, Sync sync = Sync::fileAndFolder,
                         Existing existing = Existing::replaced);

    /** Replaces the file with the text as UTF-8, exactly as given (no line ends are changed). */
    static bool replace (const juce::File& target, const juce::String& text, Existing existing = Existing::replaced);

    /** Writes every byte to an open file, resuming after an interrupted or short write. False on
        an error (ENOSPC, EIO, ...) or a write that makes no progress. */
    static bool writeAll (int fd, const void* data, size_t size);

    /** Whether a file name is that of a part file of the target's name: "<target>.part", as
        earlier versions named theirs, "<target>.<16 hex digits>.part", or ".<16 hex digits>.part",
        the part file of a target whose name leaves no room for the tag. */
    static bool isPartFileOf (const juce::String& fileName, const juce::String& targetName);
};
