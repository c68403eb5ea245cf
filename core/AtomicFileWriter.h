#pragma once

#include <juce_core/juce_core.h>

/** Replaces a file the instrument keeps, all or nothing. The bytes go to "<target>.part" beside
    the target (opened without following a link; one left by an earlier run is removed first);
    every byte is written or the whole write fails (a full disk, an I/O error, a write that stops
    short); the part file is synced and only then renamed over the target, and the folder is synced
    after the rename. On any failure the part file is removed and the target is left byte for byte
    as it was.

    Plain POSIX calls, no probing: a download installs thousands of files through here. */
class AtomicFileWriter
{
public:
    /** What is appended to the target's name for the file being written. */
    static constexpr const char* partSuffix = ".part";

    enum class Sync
    {
        /** The part file before the rename, the folder after it. */
        fileAndFolder,
        /** Nothing: the caller syncs the file system before it relies on the file. */
        none
    };

    /** Replaces the file at targetPath (a full path) with the bytes. False when any step failed. */
    static bool replace (const juce::String& targetPath, const void* data, size_t size, Sync sync = Sync::fileAndFolder);

    /** Replaces the file with the text as UTF-8, exactly as given (no line ends are changed). */
    static bool replace (const juce::File& target, const juce::String& text);

    /** Writes every byte to an open file, resuming after an interrupted or short write. False on
        an error (ENOSPC, EIO, ...) or a write that makes no progress. */
    static bool writeAll (int fd, const void* data, size_t size);
};
