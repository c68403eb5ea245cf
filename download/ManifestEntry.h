#pragma once

#include <juce_core/juce_core.h>

/** One file of the library's manifest: where its bytes lie in the pack and what they hash to. */
struct ManifestEntry
{
    juce::String path;          // relative to the install folder, "/"-separated
    juce::String sha256;        // 64 hexadecimal digits, as the manifest gives them
    juce::int64 byteOffset = 0; // first byte in the pack
    juce::int64 byteLength = 0; // 1 to LibraryManifest::maxFileBytes
    bool needed = true;         // still to be fetched
};

/** One request's worth of consecutive needed entries: indices into the entries (inclusive) and
    the pack's byte span (inclusive). */
struct PackRange
{
    int firstIndex = 0, lastIndex = 0;
    juce::int64 firstByte = 0, lastByte = 0;

    bool operator== (const PackRange&) const = default;
};
