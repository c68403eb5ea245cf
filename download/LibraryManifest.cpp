/*
 * Checks a reply's file list entry by entry, all or nothing, and turns it into entries sorted by
 * their place in the pack. Grouping then walks that order once and merges neighbours whose bytes
 * touch; it does no sorting of its own, so it relies on the order that parsing leaves. No state is
 * kept here between calls: the caller's vector and its needed flags carry it from one step to the
 * next.
 */
#include "download/LibraryManifest.h"

#include <algorithm>
#include <set>

namespace
{
    // A double, a bool or numeric text does not pass, though var would convert each of them to an
    // integer without complaint.
    bool isInteger (const juce::var& v) { return v.isInt() || v.isInt64(); }

    bool hasControlCharacter (const juce::String& text)
    {
        for (auto c : text)
            if (c < 0x20 || c == 0x7f)
                return true;

        return false;
    }
}

bool LibraryManifest::isSafePath (const juce::String& path, const juce::File& installFolder)
{
    if (path.isEmpty() || path.startsWithChar ('/') || path.startsWithChar ('~')
        || path.containsAnyOf ("\\:") || hasControlCharacter (path))
        return false;

    const auto segments = juce::StringArray::fromTokens (path, "/", {});

    // Doubled and trailing slashes fail here too: "a//b" and "a/" both yield an empty segment.
    for (const auto& segment : segments)
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;

    // The suffix is tested on the last segment, the two reserved names against the whole path, so
    // a file in a subfolder may carry either name.
    if (segments[segments.size() - 1].endsWith (partSuffix)
        || path == stateFileName || path == markerFileName)
        return false;

    return installFolder.getChildFile (path).isAChildOf (installFolder);
}

bool LibraryManifest::parse (const juce::var& reply, const juce::File& installFolder,
                             std::vector<ManifestEntry>& entries, juce::String& packSha256)
{
    entries.clear();
    packSha256 = reply.getProperty ("packSha256", {}).toString();

    // The pointer stays valid after the temporary var is gone, because the array is
    // reference-counted and reply still holds it.
    const auto* files = reply.getProperty ("files", {}).getArray();

    if (files == nullptr || files->isEmpty() || packSha256.isEmpty())
        return false;

    std::set<juce::String> seen;
    // The cap keeps an overlong list from reserving memory for entries that will be refused
    // anyway.
    entries.reserve ((size_t) juce::jmin (files->size(), maxEntries));

    const auto fail = [&entries] { entries.clear(); return false; };

    for (const auto& file : *files)
    {
        const auto& pathVar = file.getProperty ("path", {});
        const auto& offsetVar = file.getProperty ("byteOffset", {});
        const auto& lengthVar = file.getProperty ("byteLength", {});
        const auto path = pathVar.isString() ? pathVar.toString() : juce::String();

        // A non-text path has become empty and fails here; a repeated one would make two entries
        // claim the same file.
        if (! isSafePath (path, installFolder) || ! seen.insert (path).second)
            return fail();

        if (! isInteger (lengthVar) || ! isInteger (offsetVar))
            return fail();

        const auto length = (juce::int64) lengthVar;
        const auto offset = (juce::int64) offsetVar;

        // A length of at least 1 keeps a range's last byte from falling before its first, and the
        // upper bounds keep offset plus length far from overflow.
        if (length < 1 || length > maxFileBytes || offset < 0 || offset > maxByteOffset)
            return fail();

        if ((int) entries.size() >= maxEntries)
            return fail();

        const auto sha = file.getProperty ("sha256", {}).toString();

        if (sha.length() != sha256Length)
            return fail();

        entries.push_back ({ path, sha, offset, length, true });
    }

    // Entries with equal offsets keep the reply's order.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const auto& a, const auto& b) { return a.byteOffset < b.byteOffset; });
    return true;
}

std::vector<PackRange> LibraryManifest::groupRanges (const std::vector<ManifestEntry>& entries)
{
    std::vector<PackRange> ranges;
    const int count = (int) entries.size();

    for (int i = 0; i < count; ++i)
    {
        if (! entries[(size_t) i].needed)
            continue;

        const auto& first = entries[(size_t) i];
        PackRange range { i, i, first.byteOffset, first.byteOffset + first.byteLength - 1 };

        // Files at 0 (10 bytes), 10 (5 bytes) and 20 (4 bytes), all needed, give bytes 0-14 for
        // the first two; the gap at 15 ends that range and the third gets 20-23.
        while (range.lastIndex + 1 < count)
        {
            const auto& next = entries[(size_t) range.lastIndex + 1];

            if (! next.needed || next.byteOffset != range.lastByte + 1
                || next.byteOffset + next.byteLength - range.firstByte > maxRangeBytes)
                break;

            ++range.lastIndex;
            range.lastByte = next.byteOffset + next.byteLength - 1;
        }

        ranges.push_back (range);
        // The loop's own increment then moves to the first entry after the range.
        i = range.lastIndex;
    }

    return ranges;
}

// Entries no longer needed count as well, so this is the size of the whole list and not of what is
// left to fetch.
juce::int64 LibraryManifest::totalBytes (const std::vector<ManifestEntry>& entries)
{
    juce::int64 total = 0;

    for (const auto& e : entries)
        total += e.byteLength;

    return total;
}
