#pragma once

#include "core/AtomicFileWriter.h"
#include "download/ManifestEntry.h"

#include <vector>

/** The manifest's rules: which replies hold a valid list of files, and how the needed files are
    grouped into range requests. Pure functions. */
class LibraryManifest
{
public:
    static constexpr juce::int64 maxFileBytes = 536870912;    // 512 MiB
    static constexpr juce::int64 maxByteOffset = 68719476736; // 64 GiB
    static constexpr int maxEntries = 100000;
    static constexpr juce::int64 maxRangeBytes = 67108864; // 64 MiB
    static constexpr int sha256Length = 64;

    /** The two files the download keeps in the install folder; no entry may take their names. */
    static constexpr const char* stateFileName = ".velmo-download-state";
    static constexpr const char* markerFileName = ".velmo-library-pack";
    static constexpr const char* partSuffix = AtomicFileWriter::partSuffix;

    /** Reads a parsed manifest reply. packSha256 receives its "packSha256" text whatever the rest
        holds. True with the entries sorted by offset (all needed) when every rule holds; false
        with no entries otherwise. */
    static bool parse (const juce::var& reply, const juce::File& installFolder,
                       std::vector<ManifestEntry>& entries, juce::String& packSha256);

    /** Whether an entry's path may be installed under the folder: relative, "/"-separated
        segments that are neither empty, "." nor "..", no control characters, backslash or ":",
        not starting with "~", not ending in ".part", not one of the download's own files, and
        inside the folder once resolved. */
    static bool isSafePath (const juce::String& path, const juce::File& installFolder);

    /** Groups the needed entries into ranges of back-to-back files of at most maxRangeBytes
        (a larger file forms a range alone). */
    static std::vector<PackRange> groupRanges (const std::vector<ManifestEntry>& entries);

    /** The sum of every entry's length. */
    static juce::int64 totalBytes (const std::vector<ManifestEntry>& entries);
};
