/*
 * Checks how a library manifest is accepted or refused, how its entries are grouped into byte
 * ranges, and the SHA-256 helper. The manifest tests build JSON-like values in memory and pass
 * them to LibraryManifest::parse, mostly through accepts(), which also checks that a refusal
 * leaves no entries behind. The grouping test skips parsing and builds entries directly, so it can
 * mark files as not needed. The digest tests compare against fixed digests and JUCE's own SHA-256.
 * No state is carried from one test to the next.
 */
#include <gtest/gtest.h>

#include "download/LibraryManifest.h"
#include "download/Sha256.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    // Offset and length are taken as var, not as integers, so a test can pass a double or a string
    // and have its type reach the parser. The default digest is 64 characters long, the one length
    // the parser accepts, so other tests don't fail on it.
    juce::var fileVar (const juce::String& path, juce::var offset, juce::var length, const juce::String& sha = juce::String::repeatedString ("a", 64))
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("path", path);
        o->setProperty ("byteOffset", offset);
        o->setProperty ("byteLength", length);
        o->setProperty ("sha256", sha);
        return juce::var (o);
    }

    juce::var manifestVar (juce::Array<juce::var> files, const juce::String& packSha = "p")
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("packSha256", packSha);
        o->setProperty ("files", files);
        return juce::var (o);
    }

    const juce::File folder ("/tmp/velmo-install/Velmo Samples");

    // Parsing starts from an empty list, so success must come with at least one entry and refusal
    // with none; a half-filled list after a refusal fails here in whichever test called it.
    bool accepts (const juce::var& manifest)
    {
        std::vector<ManifestEntry> entries;
        juce::String packSha;
        const bool ok = LibraryManifest::parse (manifest, folder, entries, packSha);
        EXPECT_EQ (ok, ! entries.empty());
        return ok;
    }

    bool acceptsOne (juce::var file) { return accepts (manifestVar ({ file })); }

    // The path is made from the offset, so entries at different offsets never share a name.
    ManifestEntry entry (juce::int64 offset, juce::int64 length, bool needed = true)
    {
        return { "f" + juce::String (offset), {}, offset, length, needed };
    }

    constexpr juce::int64 mib = 1048576;
}

TEST (LibraryManifest, PathRules)
{
    // Each refused path breaks a rule on its own, and near misses mark the limits: dots inside a
    // longer name pass, ".part" is refused only at the end of the whole path, and the reserved dot
    // names only at the top level.
    const struct
    {
        const char* path;
        bool accepted;
    } cases[] = {
        { "normal/close/A4.flac", true },
        { "a.b/..c/d..e", true },
        { "", false },
        { ".", false },
        { "./", false },
        { "a/./b", false },
        { "x/", false },
        { "a//b", false },
        { "..", false },
        { "a/../b", false },
        { "/etc/passwd", false },
        { "~/x", false },
        { "a\\b", false },
        { "c:x", false },
        { "a\tb", false },
        { "a\x7f"
          "b",
          false },
        { "a/b.part", false },
        { "a.part/b", true },
        { ".velmo-download-state", false },
        { ".velmo-library-pack", false },
        { "sub/.velmo-library-pack", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (acceptsOne (fileVar (c.path, 0, 1)), c.accepted) << "'" << c.path << "'";
}

TEST (LibraryManifest, NumberAndDigestRules)
{
    // Limits are tested on both sides: a length of 536870912 (512 MiB) passes and one byte more
    // fails, as with an offset of 68719476736 (64 GiB). The type counts too: 1.0 is refused
    // although its value is whole.
    const struct
    {
        juce::var offset, length;
        int shaLength;
        bool accepted;
    } cases[] = {
        { 0, (juce::int64) 536870912, 64, true },
        { 0, (juce::int64) 536870913, 64, false },
        { 0, 0, 64, false },
        { 0, -1, 64, false },
        { (juce::int64) 68719476736, 1, 64, true },
        { (juce::int64) 68719476737, 1, 64, false },
        { -1, 1, 64, false },
        { 0, 1.0, 64, false },
        { 0.0, 1, 64, false },
        { 0, "1", 64, false },
        { 0, 1, 63, false },
        { 0, 1, 65, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (acceptsOne (fileVar ("f", c.offset, c.length, juce::String::repeatedString ("a", c.shaLength))), c.accepted)
            << c.offset.toString() << " " << c.length.toString() << " " << c.shaLength;

    // From JSON text, as the reply arrives: a written fraction is not an integer
    const auto fromText = [] (const char* text) { return accepts (juce::JSON::parse (juce::String (text))); };
    const auto sha = juce::String::repeatedString ("a", 64);
    // This text and the next differ only in byteLength, so the second refusal can only come from
    // the 2.5.
    EXPECT_TRUE (fromText (("{\"packSha256\":\"p\",\"files\":[{\"path\":\"f\",\"byteOffset\":0,\"byteLength\":536870912,\"sha256\":\"" + sha + "\"}]}").toRawUTF8()));
    EXPECT_FALSE (fromText (("{\"packSha256\":\"p\",\"files\":[{\"path\":\"f\",\"byteOffset\":0,\"byteLength\":2.5,\"sha256\":\"" + sha + "\"}]}").toRawUTF8()));
}

TEST (LibraryManifest, WholeManifestRules)
{
    EXPECT_FALSE (accepts (manifestVar ({}, "p")));
    EXPECT_FALSE (accepts (manifestVar ({ fileVar ("f", 0, 1) }, "")));
    EXPECT_FALSE (accepts (juce::var()));
    // The offsets differ, so the repeated path alone causes the refusal. In the next check one bad
    // path sinks the whole manifest, valid first entry included.
    EXPECT_FALSE (accepts (manifestVar ({ fileVar ("f", 0, 1), fileVar ("f", 1, 1) })));
    EXPECT_FALSE (accepts (manifestVar ({ fileVar ("f", 0, 1), fileVar ("../g", 1, 1) })));

    // The pack digest is kept even from a malformed reply
    std::vector<ManifestEntry> entries;
    juce::String packSha;
    EXPECT_FALSE (LibraryManifest::parse (manifestVar ({ fileVar ("..", 0, 1) }, "abc"), folder, entries, packSha));
    EXPECT_EQ (packSha, "abc");

    // Entries come out sorted by offset, all needed
    EXPECT_TRUE (LibraryManifest::parse (manifestVar ({ fileVar ("b", 10, 5), fileVar ("a", 0, 10) }), folder, entries, packSha));
    // The manifest lists b (offset 10) before a (offset 0), so finding a first proves the sort.
    // The total is 10 + 5 = 15.
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].path, "a");
    EXPECT_EQ (entries[1].byteOffset, 10);
    EXPECT_TRUE (entries[0].needed && entries[1].needed);
    EXPECT_EQ (LibraryManifest::totalBytes (entries), 15);
}

TEST (LibraryManifest, AtMostOneHundredThousandEntries)
{
    // Paths are unique and offsets follow on from each other, so only the count can decide the
    // result.
    for (const int count : { 100000, 100001 })
    {
        juce::Array<juce::var> files;
        files.ensureStorageAllocated (count);

        for (int i = 0; i < count; ++i)
            files.add (fileVar ("f" + juce::String (i), i, 1));

        EXPECT_EQ (accepts (manifestVar (files)), count == 100000) << count;
    }
}

// A PackRange here reads first entry, last entry, first byte, last byte, with both ends inclusive.
TEST (LibraryManifest, GroupsBackToBackNeededFilesUpTo64MiB)
{
    using Ranges = std::vector<PackRange>;
    const auto mb30 = 30 * mib;

    // Two 30 MiB files make 60 MiB; a third would make 90, over the limit, so it opens a new
    // range.
    EXPECT_EQ (LibraryManifest::groupRanges ({ entry (0, mb30), entry (mb30, mb30), entry (2 * mb30, mb30) }),
               (Ranges { { 0, 1, 0, 2 * mb30 - 1 }, { 2, 2, 2 * mb30, 3 * mb30 - 1 } }));

    // The file in the middle isn't needed, so its neighbours stay apart although both would fit in
    // one range.
    EXPECT_EQ (LibraryManifest::groupRanges ({ entry (0, mb30), entry (mb30, mb30, false), entry (2 * mb30, mb30) }),
               (Ranges { { 0, 0, 0, mb30 - 1 }, { 2, 2, 2 * mb30, 3 * mb30 - 1 } }));

    // Exactly 64 MiB in one range; a file above 64 MiB alone
    EXPECT_EQ (LibraryManifest::groupRanges ({ entry (0, 32 * mib), entry (32 * mib, 32 * mib), entry (64 * mib, 1) }),
               (Ranges { { 0, 1, 0, 64 * mib - 1 }, { 2, 2, 64 * mib, 64 * mib } }));
    EXPECT_EQ (LibraryManifest::groupRanges ({ entry (0, 1), entry (1, 65 * mib), entry (65 * mib + 1, 1) }),
               (Ranges { { 0, 0, 0, 0 }, { 1, 1, 1, 65 * mib }, { 2, 2, 65 * mib + 1, 65 * mib + 1 } }));

    // A gap in the offsets starts a new range; nothing needed gives none
    EXPECT_EQ (LibraryManifest::groupRanges ({ entry (0, 10), entry (11, 10), entry (21, 5) }),
               (Ranges { { 0, 0, 0, 9 }, { 1, 2, 11, 25 } }));
    EXPECT_TRUE (LibraryManifest::groupRanges ({ entry (0, 10, false) }).empty());
}

TEST (Sha256, MatchesKnownDigestsInOnePassOrInPieces)
{
    const juce::String abc ("abc");
    const auto expected = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ (Sha256::of (abc.toRawUTF8(), 3), expected);
    EXPECT_EQ (Sha256::of (nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    juce::MemoryBlock data (1000003);
    juce::Random random (7);
    random.fillBitsRandomly (data.getData(), data.getSize());

    Sha256 pieces;
    // 4093 is not a multiple of SHA-256's 64-byte block, so pieces end inside a block and the
    // remainder must carry over between updates. The last piece is shorter: 1000003 - 244 * 4093 =
    // 1311 bytes.
    for (size_t at = 0; at < data.getSize(); at += 4093)
        pieces.update (static_cast<const char*> (data.getData()) + at, juce::jmin ((size_t) 4093, data.getSize() - at));

    EXPECT_EQ (pieces.finish(), Sha256::of (data.getData(), data.getSize()));
    // Agreement between the two passes above could hide a shared mistake, so JUCE's separate
    // implementation is the reference.
    EXPECT_EQ (Sha256::of (data.getData(), data.getSize()),
               juce::SHA256 (data.getData(), data.getSize()).toHexString());

    EXPECT_TRUE (Sha256::matches (expected, juce::String (expected).toUpperCase()));
    // Two empty strings are equal yet must not match, or an absent digest would count as verified.
    EXPECT_FALSE (Sha256::matches ("", ""));
}
