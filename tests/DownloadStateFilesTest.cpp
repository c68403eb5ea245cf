/*
 * Tests the files that let an interrupted sample download resume: the state, which lists verified
 * entries beside the pack hash and tag, the marker, and the scan that decides what must still be
 * fetched. The needed flag of each manifest entry links them: writing the state lists the entries
 * whose flag is false, and a scan sets the flags again from what is on disk. The fixture supplies
 * a three-entry manifest and can install its files whole, resized or damaged. Tests arrange files
 * and state first, then scan and compare the flags, the bytes present and the tag.
 */
#include <gtest/gtest.h>

#include "FullVolume.h"
#include "TestSupport.h"
#include "download/DownloadStateFiles.h"
#include "download/Sha256.h"

#include <sys/stat.h>

namespace
{
    struct Fixture
    {
        // Only the path is set here; the folder itself is left for a test, an install or the scan
        // to create.
        juce::File folder = TestSupport::freshFolder ("install").getChildFile ("Velmo Samples");
        std::vector<ManifestEntry> entries;
        juce::String packSha = juce::String::repeatedString ("c", 64);

        // Three files of distinct bytes: "a" (10), "d/b" (20), "d/c" (30), back to back
        Fixture()
        {
            juce::int64 offset = 0;

            for (const auto& [path, length] : { std::pair<const char*, int> { "a", 10 }, { "d/b", 20 }, { "d/c", 30 } })
            {
                const auto bytes = content (length);
                // Digests are held in upper case, and the scans that hash files expect a match in
                // that form. Every entry starts out needed; the offsets come to 0, 10 and 30.
                entries.push_back ({ path, Sha256::of (bytes.getData(), bytes.getSize()).toUpperCase(), offset, length, true });
                offset += length;
            }
        }

        static juce::MemoryBlock content (int length)
        {
            juce::MemoryBlock block ((size_t) length);
            // The first byte equals the length, so the three files differ from the start, and a
            // file's content can be rebuilt from its entry's length alone.
            for (int i = 0; i < length; ++i)
                static_cast<char*> (block.getData())[i] = (char) (length + i * 7);
            return block;
        }

        // Writes one entry's file, making its parent folders. A negative lengthChange cuts the end
        // off and a positive one appends zeros, which a size check can notice; damage flips one
        // bit and keeps the size, so only hashing can.
        void install (int index, int lengthChange = 0, bool damage = false)
        {
            const auto& e = entries[(size_t) index];
            auto bytes = content ((int) e.byteLength);
            bytes.setSize ((size_t) (e.byteLength + lengthChange), true);
            if (damage)
                static_cast<char*> (bytes.getData())[0] ^= 1;
            const auto file = folder.getChildFile (e.path);
            file.getParentDirectory().createDirectory();
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }

        // Both references carry values in as well as out: a scan may leave them untouched, so
        // tests preset them to tell "not written" from "written". The flags in entries are updated
        // in place. By default the scan is never stopped.
        DownloadStateFiles::ScanResult scan (
            juce::String& etag, juce::int64& present, std::function<bool()> stop = [] { return false; })
        {
            return DownloadStateFiles::scan (folder, packSha, etag, entries, present, stop);
        }

        std::vector<bool> needed() const
        {
            std::vector<bool> flags;
            for (const auto& e : entries)
                flags.push_back (e.needed);
            return flags;
        }
    };
}

TEST (DownloadStateFiles, WritesTheStateAndTheMarkerByteForByte)
{
    Fixture f;
    f.folder.createDirectory();
    f.entries[0].needed = false;
    f.entries[2].needed = false;
    // Only "d/b" is still needed, so the list holds the other two in manifest order. The quotes
    // belonging to the tag must come out escaped.
    DownloadStateFiles::writeState (f.folder, "abc", "\"t1\"", f.entries);
    DownloadStateFiles::writeMarker (f.folder, "abc");

    juce::MemoryBlock state;
    DownloadStateFiles::stateFile (f.folder).loadFileAsData (state);
    // Read as raw bytes so that the CRLF line ends count: the state has none after its closing
    // brace, while the marker ends with one.
    EXPECT_EQ (state.toString(),
               "{\r\n  \"packSha256\": \"abc\",\r\n  \"etag\": \"\\\"t1\\\"\",\r\n  \"verified\": [\r\n    \"a\",\r\n    \"d/c\"\r\n  ]\r\n}");

    juce::MemoryBlock marker;
    DownloadStateFiles::markerFile (f.folder).loadFileAsData (marker);
    EXPECT_EQ (marker.toString(), "abc\r\n");
}

TEST (DownloadStateFiles, AFullDiskLeavesTheStateAndTheMarkerByteForByte)
{
    Fixture f;
    FullVolume volume (f.folder);
    VELMO_SKIP_WITHOUT (volume);

    // A state of a few pages: a resumed download of many files.
    std::vector<ManifestEntry> entries;
    // A false flag puts the entry into the verified list; 300 names make the state longer than one
    // page, as asserted below.
    for (int i = 0; i < 300; ++i)
        entries.push_back ({ "samples/note-" + juce::String (i), {}, i, 1, false });

    ASSERT_TRUE (DownloadStateFiles::writeState (f.folder, f.packSha, "old", entries));
    ASSERT_TRUE (DownloadStateFiles::writeMarker (f.folder, "old"));
    const auto state = FullVolume::bytesOf (DownloadStateFiles::stateFile (f.folder));
    ASSERT_GT (state.getSize(), (size_t) FullVolume::page);
    volume.fill();

    EXPECT_FALSE (DownloadStateFiles::writeState (f.folder, f.packSha, "new", entries));
    EXPECT_EQ (FullVolume::bytesOf (DownloadStateFiles::stateFile (f.folder)), state);

    // The resumed check still trusts it.
    juce::String etag;
    juce::int64 present = 0;
    // The fixture's own three entries are not in that list, so the tag shows that the old state
    // was accepted: it is taken over only when the pack hash matches.
    EXPECT_EQ (f.scan (etag, present), DownloadStateFiles::ScanResult::complete);
    EXPECT_EQ (etag, "old");

    volume.fill (0);
    EXPECT_FALSE (DownloadStateFiles::writeMarker (f.folder, f.packSha));
    EXPECT_EQ (DownloadStateFiles::markerFile (f.folder).loadFileAsString(), "old\r\n");
}

TEST (DownloadStateFiles, ScanTrustsListedFilesBySizeAndHashesTheRest)
{
    Fixture f;
    f.folder.createDirectory();
    f.install (0);
    f.install (1, 0, true); // listed, right size, wrong bytes: trusted unread
    f.install (2, -1);      // listed but one byte short: needed

    for (auto& e : f.entries)
        e.needed = false;
    DownloadStateFiles::writeState (f.folder, f.packSha, "tag", f.entries);

    juce::String etag;
    // Starts at -1 to show that the scan sets the total instead of adding to it: 10 + 20 gives 30,
    // with the short third file not counted at all.
    juce::int64 present = -1;
    EXPECT_EQ (f.scan (etag, present), DownloadStateFiles::ScanResult::complete);
    EXPECT_EQ (f.needed(), (std::vector<bool> { false, false, true }));
    EXPECT_EQ (present, 30);
    EXPECT_EQ (etag, "tag");

    // A state for another pack: its tag and its list are ignored, every present file is hashed
    DownloadStateFiles::writeState (f.folder, "other", "tag2", f.entries);
    f.install (2);
    etag = "kept";
    EXPECT_EQ (f.scan (etag, present), DownloadStateFiles::ScanResult::complete);
    // The damaged second file, trusted a moment ago, now fails its hash and its flag goes back to
    // true. The first and third match, giving 10 + 30 = 40 bytes.
    EXPECT_EQ (f.needed(), (std::vector<bool> { false, true, false }));
    EXPECT_EQ (present, 40);
    EXPECT_EQ (etag, "kept");
}

TEST (DownloadStateFiles, ScanWithoutStateHashesEveryFile)
{
    // The text is captured by value because the returned function runs later, in the loop, when
    // the argument is gone.
    const auto writeText = [] (juce::String text) { return [text] (const juce::File& state) { state.replaceWithText (text); }; };

    // A state nested past the JSON guard's limit, a FIFO (a read would wait for a writer for ever)
    // and a link to an endless device are no state either: the scan ends, hashing every file.
    const std::pair<const char*, std::function<void (const juce::File&)>> cases[] = {
        { "empty", writeText ({}) },
        { "broken", writeText ("{ broken") },
        { "not an object", writeText ("[1,2]") },
        { "60 000 open brackets", writeText (juce::String::repeatedString ("[", 60000)) },
        { "a FIFO", [] (const juce::File& state) { ASSERT_EQ (::mkfifo (state.getFullPathName().toRawUTF8(), 0644), 0); } },
        { "a link to /dev/zero", [] (const juce::File& state) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (state, false)); } },
    };

    for (const auto& [what, writeState] : cases)
    {
        SCOPED_TRACE (what);
        Fixture f;
        f.folder.createDirectory();
        // The files go in first, as installing also guarantees the folder the state is then
        // written to.
        for (int i = 0; i < 3; ++i)
            f.install (i);
        writeState (DownloadStateFiles::stateFile (f.folder));

        // A part file and a folder in place of an entry are not taken for it
        f.folder.getChildFile ("d/c").deleteFile();
        f.folder.getChildFile ("d/c").createDirectory();
        f.folder.getChildFile ("d/b.part").replaceWithText ("x");

        juce::String etag;
        juce::int64 present = 0;
        EXPECT_EQ (f.scan (etag, present), DownloadStateFiles::ScanResult::complete);
        // "a" and "d/b" are accepted on their hashes alone, 10 + 20 bytes; a directory at the path
        // of "d/c" leaves that entry needed.
        EXPECT_EQ (f.needed(), (std::vector<bool> { false, false, true }));
        EXPECT_EQ (present, 30);
        EXPECT_TRUE (f.folder.getChildFile ("d/b.part").existsAsFile());
    }
}

TEST (DownloadStateFiles, ScanCreatesTheFolderOrFailsAndStopsWithoutTouchingFlags)
{
    Fixture f;
    juce::String etag;
    juce::int64 present = 0;
    // A missing folder is no failure: the scan makes it and completes.
    EXPECT_EQ (f.scan (etag, present), DownloadStateFiles::ScanResult::complete);
    EXPECT_TRUE (f.folder.isDirectory());

    // Under a regular file the folder cannot be made, and nothing is created
    Fixture blocked;
    blocked.folder.getParentDirectory().getChildFile ("file").replaceWithText ("x");
    blocked.folder = blocked.folder.getParentDirectory().getChildFile ("file/Velmo Samples");
    // The parent path is a regular file, so creating the directory must fail, and that file must
    // survive the attempt.
    EXPECT_EQ (blocked.scan (etag, present), DownloadStateFiles::ScanResult::cannotCreateFolder);
    EXPECT_TRUE (blocked.folder.getParentDirectory().existsAsFile());

    // A stop before the check leaves every flag as it was
    f.install (0);
    // Both flags now contradict the disk: the first file is present yet marked needed, the second
    // is absent yet marked done. Any check made before stopping would flip one of them.
    f.entries[1].needed = false;
    present = 99;
    EXPECT_EQ (f.scan (etag, present, [] { return true; }), DownloadStateFiles::ScanResult::stopped);
    EXPECT_EQ (f.needed(), (std::vector<bool> { true, false, true }));
    EXPECT_EQ (present, 99);

    // A stop after the first entry leaves the later ones as they were
    int tests = 0;
    // The first call answers false and the second true, so just "a" is checked and its flag
    // cleared. The second entry keeps its false flag although its file is absent, which shows it
    // was not reached.
    EXPECT_EQ (f.scan (etag, present, [&tests] { return ++tests > 1; }), DownloadStateFiles::ScanResult::stopped);
    EXPECT_EQ (f.needed(), (std::vector<bool> { false, false, true }));
}
