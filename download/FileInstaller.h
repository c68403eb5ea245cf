#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Installs verified files under one folder and never outside it. Each file's parent folders are
    created as needed and resolved once: a link on the way is followed only when its real location
    stays inside the folder. The bytes replace the target through AtomicFileWriter.

    Nothing is synced here: a file counts as durable only once the file systems it went to were
    synced (devicesWritten names one folder on each), which the caller does before it records the
    file. The calls are plain POSIX ones, so that a download of thousands of files does no probing
    beyond one resolution per folder. */
class FileInstaller
{
public:
    /** Resolves the folder's real location; the folder must exist. */
    explicit FileInstaller (const juce::File& installFolder);

    /** Writes data as the file at path (relative, "/"-separated, already checked as text). False
        when its folder leaves the install folder or cannot be created, or the write or the move
        into place fails; then no part file is left and nothing was written outside. */
    bool install (const juce::String& path, const void* data, size_t size);

    /** A real folder on every file system written to so far. */
    juce::StringArray devicesWritten() const;

private:
    bool isInside (const juce::String& realPath) const;

    struct Folder
    {
        juce::String realPath;
        juce::uint64 device = 0;
    };

    const Folder* resolve (const juce::String& relativeFolder);

    juce::String root;                                   // the install folder's real path; empty when unresolved
    std::map<juce::String, Folder> folders;              // by relative path ("" is the install folder)
    std::map<juce::uint64, juce::String> writtenDevices; // device -> a real folder on it that got a file

    JUCE_DECLARE_NON_COPYABLE (FileInstaller)
};
