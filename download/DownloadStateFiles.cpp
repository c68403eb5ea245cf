/*
 * Records which library files in an install folder have been verified for a given pack, and works
 * out from that record and the disk which are still to be fetched. The needed flag of each entry
 * links the two directions: stateText lists the entries whose flag is clear, and scan sets or
 * clears the flags from that list, file sizes and digests. The list counts only for the pack
 * digest it was written with. Run scan before writing a state, since the flags as they stand are
 * what gets saved.
 */
#include "download/DownloadStateFiles.h"

#include "core/AtomicFileWriter.h"
#include "core/JsonReader.h"
#include "core/SmallFileReader.h"
#include "download/LibraryManifest.h"
#include "download/Sha256.h"

#include <set>
#include <sys/stat.h>

juce::File DownloadStateFiles::stateFile (const juce::File& installFolder)
{
    return installFolder.getChildFile (LibraryManifest::stateFileName);
}

juce::File DownloadStateFiles::markerFile (const juce::File& installFolder)
{
    return installFolder.getChildFile (LibraryManifest::markerFileName);
}

juce::String DownloadStateFiles::stateText (const juce::String& packSha256, const juce::String& etag,
                                            const std::vector<ManifestEntry>& entries)
{
    juce::Array<juce::var> verified;

    for (const auto& entry : entries)
        if (! entry.needed)
            verified.add (entry.path);

    // The var made from this pointer below takes a reference to the object and frees it, so there
    // is no delete here.
    auto* object = new juce::DynamicObject();
    object->setProperty ("packSha256", packSha256);
    object->setProperty ("etag", etag);
    object->setProperty ("verified", verified);
    return juce::JSON::toString (juce::var (object));
}

bool DownloadStateFiles::writeState (const juce::File& installFolder, const juce::String& packSha256,
                                     const juce::String& etag, const std::vector<ManifestEntry>& entries)
{
    // The JSON writer's layout already ends its lines with CR LF.
    return AtomicFileWriter::replace (stateFile (installFolder), stateText (packSha256, etag, entries));
}

bool DownloadStateFiles::writeMarker (const juce::File& installFolder, const juce::String& packSha256)
{
    return AtomicFileWriter::replace (markerFile (installFolder), packSha256 + "\r\n");
}

void DownloadStateFiles::deleteState (const juce::File& installFolder)
{
    stateFile (installFolder).deleteFile();
}

DownloadStateFiles::ScanResult DownloadStateFiles::scan (const juce::File& installFolder,
                                                         const juce::String& packSha256,
                                                         juce::String& etag,
                                                         std::vector<ManifestEntry>& entries,
                                                         juce::int64& presentBytes,
                                                         const std::function<bool()>& shouldStop)
{
    if (! installFolder.isDirectory())
    {
        // This return leaves entries, etag and presentBytes as the caller passed them.
        if (! installFolder.createDirectory().wasOk())
            return ScanResult::cannotCreateFolder;

        // A folder made just now holds nothing: no entry is looked for.
        for (auto& entry : entries)
            entry.needed = true;

        presentBytes = 0;
        return ScanResult::complete;
    }

    std::set<juce::String> verified;
    // A state that is not a small regular file, or that nests deeper than the reader allows, is no
    // state: every present file is then checked by its digest.
    const auto stateBytes = SmallFileReader::read (stateFile (installFolder), maxStateBytes);
    const auto state = stateBytes.has_value() ? JsonReader::parse (juce::String::createStringFromData (stateBytes->data(), (int) stateBytes->size()))
                                              : juce::var();

    // For another pack's state the verified set stays empty and etag keeps the caller's value.
    if (state.getProperty ("packSha256", {}).toString() == packSha256)
    {
        etag = state.getProperty ("etag", {}).toString();

        if (const auto* list = state.getProperty ("verified", {}).getArray())
            for (const auto& path : *list)
                verified.insert (path.toString());
    }

    // Summed locally so that a stopped scan leaves presentBytes alone, although the entries
    // already visited keep their new flags.
    juce::int64 present = 0;

    for (auto& entry : entries)
    {
        // Asked once per entry, so a digest already being computed finishes before a stop takes
        // effect.
        if (shouldStop())
            return ScanResult::stopped;

        const auto file = installFolder.getChildFile (entry.path);
        bool complete = false;

        // One stat per entry: a download into an empty folder makes thousands of these.
        struct stat info
        {
        };

        // The cheap tests come first: with a byteLength of 1000, a 600-byte file is needed without
        // being hashed. A listed file of the right size is accepted unread, so a change that keeps
        // its size goes unnoticed.
        if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISDIR (info.st_mode)
            && (juce::int64) info.st_size == entry.byteLength)
            complete = verified.count (entry.path) > 0
                       || Sha256::matches (Sha256::ofFile (file), entry.sha256);

        // A file that passed by digest is now clear too, so the next written state lists it and a
        // later scan skips the hashing.
        entry.needed = ! complete;

        if (complete)
            present += entry.byteLength;
    }

    presentBytes = present;
    return ScanResult::complete;
}
