#include "FuzzTargets.h"

#include "core/JsonReader.h"
#include "download/DownloadStateFiles.h"
#include "download/LibraryManifest.h"

#include <limits>

namespace
{
    void readAsTheDownloaderDoes (const uint8_t* data, size_t size)
    {
        const auto length = (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());
        const auto reply = JsonReader::parse (juce::String::createStringFromData (data, length));

        if (! reply.isVoid())
            FuzzSupport::require (juce::JSON::toString (JsonReader::parse (juce::JSON::toString (reply))) == juce::JSON::toString (reply),
                                  "what was read writes back and reads back the same");

        reply.getProperty ("manifestUrl", {}).toString();
        reply.getProperty ("error", {}).toString();

        const auto install = FuzzSupport::scratch().getChildFile ("json-install");
        install.createDirectory();
        std::vector<ManifestEntry> entries;
        juce::String packSha256;

        if (LibraryManifest::parse (reply, install, entries, packSha256))
        {
            for (size_t i = 0; i < entries.size(); ++i)
            {
                FuzzSupport::require (LibraryManifest::isSafePath (entries[i].path, install), "every entry stays in the install folder");
                entries[i].needed = i % 2 == 1;
            }

            const auto state = JsonReader::parse (DownloadStateFiles::stateText (packSha256, "\"tag\"", entries));
            const auto* verified = state.getProperty ("verified", {}).getArray();
            FuzzSupport::require (verified != nullptr && verified->size() == (int) (entries.size() + 1) / 2, "the resume state written reads back");
        }
        else
        {
            entries = { { "a.flac", juce::String::repeatedString ("0", LibraryManifest::sha256Length), 0, 1, true } };
        }

        DownloadStateFiles::stateFile (install).replaceWithData (data, size);
        juce::String etag;
        juce::int64 present = 0;
        DownloadStateFiles::scan (install, packSha256, etag, entries, present, [] { return false; });
    }
}

// The download's JSON, read as the downloader reads it: as an authorisation or refusal reply and a
// manifest, and as the resume state in an install folder. What the instrument writes from what it
// read reads back. All of it runs on a small stack, so that a reader that recurses per level of
// nesting overflows within a few thousand levels, where the fuzzer's inputs reach.
int fuzzJson (const uint8_t* data, size_t size)
{
    FuzzSupport::onSmallStack ([&] { readAsTheDownloaderDoes (data, size); });
    return 0;
}
