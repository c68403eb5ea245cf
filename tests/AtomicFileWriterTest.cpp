#include "core/AtomicFileWriter.h"
#include "FullVolume.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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

    // A part file left by an earlier run goes; a link in its place is removed, never followed.
    const auto outside = folder.getChildFile ("outside");
    ASSERT_TRUE (outside.replaceWithText ("outside"));
    ASSERT_TRUE (outside.createSymbolicLink (partOf (file), false));
    ASSERT_TRUE (replace (file, pattern (5, 'q')));
    EXPECT_EQ (outside.loadFileAsString(), "outside");
    EXPECT_FALSE (partOf (file).exists());

    // Targets that cannot be replaced: the old bytes stay and no part file is left.
    const auto blocked = folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    ASSERT_TRUE (blocked.getChildFile ("inside").replaceWithText ("x"));
    EXPECT_FALSE (replace (blocked, pattern (10, 'b')));
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    EXPECT_FALSE (partOf (blocked).exists());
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
        EXPECT_FALSE (partOf (file).exists());
    }

    // A write that fits in the page left goes through.
    EXPECT_TRUE (AtomicFileWriter::replace (folder.getChildFile ("small"), "15"));

    volume.empty();
    EXPECT_TRUE (replace (file, pattern (5087, 'n')));
    EXPECT_EQ (FullVolume::bytesOf (file), pattern (5087, 'n'));
}
