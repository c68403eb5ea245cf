#pragma once

#include "download/ManifestEntry.h"

#include <functional>
#include <vector>

/** The two small files a download keeps in its install folder: the resume state (which pack,
    its entity tag, the files known complete) and the pack marker written once the library is
    complete; and the check of installed files that decides which entries are still needed. */
class DownloadStateFiles
{
public:
    /** The largest resume state read: far above the state of a library of many thousand files. */
    static constexpr size_t maxStateBytes = 16777216; // 16 MiB

    enum class ScanResult
    {
        complete,
        cannotCreateFolder,
        stopped
    };

    /** Replaces the resume state with the pack's digest, the tag and the paths of every entry
        that is not needed, in entry order. False when it could not be written; the older state
        is then left as it was. */
    static bool writeState (const juce::File& installFolder, const juce::String& packSha256,
                            const juce::String& etag, const std::vector<ManifestEntry>& entries);

    /** The resume state's text, as written. */
    static juce::String stateText (const juce::String& packSha256, const juce::String& etag,
                                   const std::vector<ManifestEntry>& entries);

    /** Replaces the pack marker with the pack's digest and a line end. False when it could not
        be written; the older marker is then left as it was. */
    static bool writeMarker (const juce::File& installFolder, const juce::String& packSha256);

    static void deleteState (const juce::File& installFolder);

    /** Creates the folder when missing (then every entry is needed, nothing is looked for and
        the check runs through), else sets every entry's needed flag: a file of the right
        size is complete unread when the state for this pack lists it, else when its digest
        matches. A state for this pack also gives its tag to `etag`. shouldStop is tested before
        each entry; entries not reached keep their flags. presentBytes receives the sum of the
        complete entries' lengths when the check ran through. */
    static ScanResult scan (const juce::File& installFolder, const juce::String& packSha256,
                            juce::String& etag, std::vector<ManifestEntry>& entries,
                            juce::int64& presentBytes, const std::function<bool()>& shouldStop);

    static juce::File stateFile (const juce::File& installFolder);
    static juce::File markerFile (const juce::File& installFolder);
};
