#include "core/AtomicFileWriter.h"
#include "FullVolume.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

namespace
{
    juce::MemoryBlock pattern (size_t size, char first)
    {
        juce::MemoryBlock block (size);
        for (size_t i = 0; i < size; ++i)
            static_cast<char*> (block.getData())[i] = (char) (first + (char) (i % 23));
        return block;
    }

    bool replace (const juce::File& file, const juce::MemoryBlock& block)
    {
        return AtomicFileWriter::replace (file.getFullPathName(), block.getData(), block.getSize());
    }

    juce::File partOf (const juce::File& file) { return file.getSiblingFile (file.getFileName() + AtomicFileWriter::partSuffix); }

    juce::Array<juce::File> partFilesIn (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, "*.part", juce::File::FollowSymlinks::no);
    }
}

TEST (AtomicFileWriter, ReplacesTheFileWholeOrLeavesItAsItWas)
{
    const auto folder = TestSupport::freshFolder ("atomic");
    const auto file = folder.getChildFile ("kept");

    // New, then replaced by a shorter text, byte for byte and line ends untouched.
    ASSERT_TRUE (replace (file, pattern (10000, 'a')));
    EXPECT_EQ (FullVolume::bytesOf (file), pattern (10000, 'a'));
    ASSERT_TRUE (AtomicFileWriter::replace (file, "15\r\nx\n"));
    EXPECT_EQ (FullVolume::bytesOf (file).toString(), "15\r\nx\n");
    EXPECT_FALSE (partOf (file).exists());

    // A link where an earlier version put its part file is neither followed nor removed: it may
    // be another writer's.
    const auto outside = folder.getChildFile ("outside");
    ASSERT_TRUE (outside.replaceWithText ("outside"));
    ASSERT_TRUE (outside.createSymbolicLink (partOf (file), false));
    ASSERT_TRUE (replace (file, pattern (5, 'q')));
    EXPECT_EQ (FullVolume::bytesOf (file), pattern (5, 'q'));
    EXPECT_EQ (outside.loadFileAsString(), "outside");
    EXPECT_TRUE (partOf (file).isSymbolicLink());
    partOf (file).deleteFile();
    EXPECT_EQ (partFilesIn (folder).size(), 0);

    // Targets that cannot be replaced: the old bytes stay and no part file is left.
    const auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    ASSERT_TRUE (blocked.getChildFile ("inside").replaceWithText ("x"));
    EXPECT_FALSE (replace (blocked, pattern (10, 'b')));
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    EXPECT_EQ (partFilesIn (folder).size(), 0);
    EXPECT_FALSE (replace (folder.getChildFile ("missing/file"), pattern (10, 'b')));
    EXPECT_FALSE (AtomicFileWriter::replace (juce::File(), "x"));
}

TEST (AtomicFileWriter, AFullDiskFailsTheWriteAndLeavesTheOldFileByteForByte)
{
    const auto folder = TestSupport::freshFolder ("atomic-full").getChildFile ("volume");
    FullVolume volume (folder);
    VELMO_SKIP_WITHOUT (volume);

    const auto file = folder.getChildFile ("moment.xml");
    const auto old = pattern (5087, 'o');
    ASSERT_TRUE (replace (file, old));
    volume.fill();

    // One page fits, the rest does not: the write stops short, then fails with ENOSPC.
    for (const auto sync : { AtomicFileWriter::Sync::fileAndFolder, AtomicFileWriter::Sync::none })
    {
        EXPECT_FALSE (AtomicFileWriter::replace (file.getFullPathName(), pattern (5087, 'n').getData(), 5087, sync));
        EXPECT_EQ (FullVolume::bytesOf (file), old);
        EXPECT_EQ (partFilesIn (folder).size(), 0);
    }

    // A write that fits in the page left goes through.
    EXPECT_TRUE (AtomicFileWriter::replace (folder.getChildFile ("small"), "15"));

    volume.empty();
    EXPECT_TRUE (replace (file, pattern (5087, 'n')));
    EXPECT_EQ (FullVolume::bytesOf (file), pattern (5087, 'n'));
}

// Part files that no running write can own (older than stalePartMinutes, under the name earlier
// versions used or under a tag) go with the next synced write of their target; a fresh one, and
// those of other targets, stay.
TEST (AtomicFileWriter, StalePartFilesOfTheTargetGoAndOthersStay)
{
    const auto folder = TestSupport::freshFolder ("atomic-stale");
    const auto file = folder.getChildFile ("keep.xml");
    const auto age = [] (const juce::File& f, int minutes) {
        const auto when = std::time (nullptr) - minutes * 60;
        const struct utimbuf times
        {
            when, when
        };
        ASSERT_EQ (::utime (f.getFullPathName().toRawUTF8(), &times), 0);
    };

    const struct
    {
        const char* name;
        int minutes;
        bool stays;
    } cases[] = {
        { "keep.xml.part", AtomicFileWriter::stalePartMinutes + 1, false },
        { "keep.xml.0123456789abcdef.part", AtomicFileWriter::stalePartMinutes + 1, false },
        { "keep.xml.fedcba9876543210.part", AtomicFileWriter::stalePartMinutes - 1, true },
        { "keep.xml.notes.part", AtomicFileWriter::stalePartMinutes + 1, true },
        { "other.xml.0123456789abcdef.part", AtomicFileWriter::stalePartMinutes + 1, true },
        { "keep.xml.0123456789abcdef", AtomicFileWriter::stalePartMinutes + 1, true },
        { ".0123456789abcdef.part", AtomicFileWriter::stalePartMinutes + 1, false }, // of a long name
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (folder.getChildFile (c.name).replaceWithText ("x"));
        age (folder.getChildFile (c.name), c.minutes);
    }

    ASSERT_TRUE (AtomicFileWriter::replace (file, "new"));
    EXPECT_EQ (file.loadFileAsString(), "new");

    // A name that leaves no room for a tag is written through a part file of the tag alone.
    const auto longName = folder.getChildFile (juce::String::repeatedString ("n", 250));
    ASSERT_TRUE (AtomicFileWriter::replace (longName, "long"));
    EXPECT_EQ (longName.loadFileAsString(), "long");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (folder.getChildFile (c.name).existsAsFile(), c.stays);
    }
}

// A file the user keeps: written through a link (chains and relative ones too) to the file it
// names, in that file's folder; refused when read-only; the mode stays. Any other file is replaced
// as it is, a link by the file itself.
TEST (AtomicFileWriter, AUsersFileIsWrittenThroughItsLinkInItsMode)
{
    const auto folder = TestSupport::freshFolder ("atomic-users");
    const auto elsewhere = TestSupport::freshFolder ("atomic-users-elsewhere");
    const auto real = elsewhere.getChildFile ("real");
    const auto modeOf = [] (const juce::File& f) {
        struct stat info;
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    };
    const auto usersOwn = AtomicFileWriter::Existing::usersOwn;

    ASSERT_TRUE (real.replaceWithText ("old"));
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_EQ (::symlink ("../atomic-users-elsewhere/real", folder.getChildFile ("relative").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("relative").createSymbolicLink (folder.getChildFile ("chain"), false));

    for (const auto* name : { "relative", "chain" })
    {
        SCOPED_TRACE (name);
        const auto link = folder.getChildFile (name);
        ASSERT_TRUE (AtomicFileWriter::replace (link, name, usersOwn));
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (real.loadFileAsString(), name);
        EXPECT_EQ (modeOf (real), 0640);
        EXPECT_EQ (partFilesIn (elsewhere).size() + partFilesIn (folder).size(), 0);
    }

    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0444), 0);
    EXPECT_FALSE (AtomicFileWriter::replace (folder.getChildFile ("chain"), "refused", usersOwn));
    EXPECT_EQ (real.loadFileAsString(), "chain");
    EXPECT_EQ (modeOf (real), 0444);

    // A loop of links names no file.
    ASSERT_TRUE (folder.getChildFile ("loop-a").createSymbolicLink (folder.getChildFile ("loop-b"), false));
    ASSERT_TRUE (folder.getChildFile ("loop-b").createSymbolicLink (folder.getChildFile ("loop-a"), false));
    EXPECT_FALSE (AtomicFileWriter::replace (folder.getChildFile ("loop-a"), "x", usersOwn));

    // The instrument's other files: the link itself is replaced, whatever the mode.
    ASSERT_TRUE (AtomicFileWriter::replace (folder.getChildFile ("chain"), "plain"));
    EXPECT_FALSE (folder.getChildFile ("chain").isSymbolicLink());
    EXPECT_EQ (folder.getChildFile ("chain").loadFileAsString(), "plain");
    EXPECT_EQ (real.loadFileAsString(), "chain");
}

// Two writers save one target in loops while a reader reads it: the target is always one save
// whole, every save reports success, and every save the reader saw was reported saved. With one
// part name for every writer, a writer removed the other's part file and renamed the other's
// still empty file over the target.
TEST (AtomicFileWriterThreads, TwoWritersOfOneTargetEachLandWholeAndSaySo)
{
    constexpr int writers = 2, savesEach = 300;
    constexpr size_t length = 4096;
    const auto folder = TestSupport::freshFolder ("atomic-race");
    const auto file = folder.getChildFile ("keep.xml");
    const auto contentOf = [] (int writer, int save) {
        const auto head = juce::String (writer) + ":" + juce::String (save) + ":";
        return head + juce::String::repeatedString ("x", (int) length - head.length());
    };
    ASSERT_TRUE (AtomicFileWriter::replace (file, contentOf (9, 0)));

    std::atomic<bool> writing { true };
    std::atomic<int> failures { 0 };
    std::set<juce::String> saved[writers];
    std::set<juce::String> seen;
    int broken = 0;

    std::thread reader ([&] {
        while (writing.load())
        {
            juce::MemoryBlock bytes;
            const bool read = file.loadFileAsData (bytes);

            if (! read || bytes.getSize() != length)
                ++broken;
            else
                seen.insert (bytes.toString().upToLastOccurrenceOf (":", true, false));
        }
    });

    std::vector<std::thread> threads;

    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w] {
            for (int n = 0; n < savesEach; ++n)
            {
                const auto content = contentOf (w, n);

                if (AtomicFileWriter::replace (file, content))
                    saved[w].insert (content.upToLastOccurrenceOf (":", true, false));
                else
                    ++failures;
            }
        });

    for (auto& t : threads)
        t.join();

    writing = false;
    reader.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (broken, 0);
    seen.erase ("9:0:");

    for (const auto& s : seen)
        EXPECT_TRUE (saved[0].count (s) + saved[1].count (s) == 1) << s;

    const auto last = file.loadFileAsString();
    EXPECT_TRUE (last == contentOf (0, savesEach - 1) || last == contentOf (1, savesEach - 1));
    EXPECT_EQ (partFilesIn (folder).size(), 0);
}
