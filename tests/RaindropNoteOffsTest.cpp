/*
 * Checks the queue that holds note-offs until the block in which they fall. A note added with an
 * end inside the current block is written to the buffer at once; a later one waits until a call
 * for due notes reaches its time. The size is checked alongside the buffer, so a note-off that is
 * sent but kept, or lost without being sent, shows up.
 */
#include "render/RaindropNoteOffs.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
    constexpr int blockSize = 512;

    /** The note-offs of a buffer as (position, note) pairs, in order. */
    std::vector<std::pair<int, int>> noteOffs (const juce::MidiBuffer& midi)
    {
        std::vector<std::pair<int, int>> result;

        // The length is tested first, so the status and note bytes are read from three-byte
        // messages.
        for (const auto event : midi)
            if (event.numBytes == 3 && event.data[0] == RaindropNoteOffs::noteOffStatus)
                result.emplace_back (event.samplePosition, event.data[1]);

        return result;
    }
}

TEST (RaindropNoteOffs, EndsInsideTheBlockGoOutAtOnceLaterOnesWhenDue)
{
    RaindropNoteOffs queue;
    juce::MidiBuffer midi;

    queue.add (midi, 60, 100, blockSize, 0);            // inside the block
    queue.add (midi, 62, blockSize + 40, blockSize, 0); // next block, offset 40
    queue.add (midi, 64, 3 * blockSize, blockSize, 0);  // two blocks on
    EXPECT_EQ (noteOffs (midi), (std::vector<std::pair<int, int>> { { 100, 60 } }));
    EXPECT_EQ (queue.size(), 2);

    juce::MidiBuffer next;
    // The block starts at 512, so the end at 552 falls on offset 40, while the one at 1536 has to
    // wait.
    queue.sendDue (next, blockSize, blockSize);
    EXPECT_EQ (noteOffs (next), (std::vector<std::pair<int, int>> { { 40, 62 } }));
    EXPECT_EQ (queue.size(), 1);

    // One that is overdue (a clock that jumped past it) goes out at the block's first sample.
    juce::MidiBuffer late;
    // 1536 - 2048 is negative, and a buffer position cannot be, so it becomes 0.
    queue.sendDue (late, blockSize, 4 * blockSize);
    EXPECT_EQ (noteOffs (late), (std::vector<std::pair<int, int>> { { 0, 64 } }));
    EXPECT_EQ (queue.size(), 0);
}

TEST (RaindropNoteOffs, AFullQueueCutsItsSoonestEndingNoteAtTheBlocksLastSample)
{
    RaindropNoteOffs queue;
    juce::MidiBuffer midi;

    // Entry 7 ends at 1012 and the others from 1512 on, so the soonest is neither the first nor
    // the last one added.
    for (int i = 0; i < RaindropNoteOffs::capacity; ++i)
        queue.add (midi, i % 128, blockSize + 1000 + (i == 7 ? -500 : i), blockSize, 0);

    ASSERT_TRUE (midi.isEmpty());
    queue.add (midi, 99, blockSize + 5000, blockSize, 0);

    // The cut note should have ended after this block, so sample 511 is the latest place the block
    // can offer. One leaves and one enters, and the size stays at capacity.
    EXPECT_EQ (noteOffs (midi), (std::vector<std::pair<int, int>> { { blockSize - 1, 7 } }));
    EXPECT_EQ (queue.size(), RaindropNoteOffs::capacity);
}

TEST (RaindropNoteOffs, ForgetDropsOneNoteAndFlushSendsTheRestAtOnePosition)
{
    RaindropNoteOffs queue;
    juce::MidiBuffer midi;
    queue.add (midi, 60, 2000, blockSize, 0);
    queue.add (midi, 61, 3000, blockSize, 0);
    queue.add (midi, 62, 4000, blockSize, 0);

    queue.forget (61);
    queue.forget (61); // nothing left of it
    EXPECT_EQ (queue.size(), 2);

    queue.flush (midi, 17);
    // Two entries also prove that forgetting sent nothing, as the buffer is the same throughout.
    // The order of the two is left open.
    const auto sent = noteOffs (midi);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].first, 17);
    EXPECT_EQ (sent[1].first, 17);
    EXPECT_NE (sent[0].second, 61);
    EXPECT_NE (sent[1].second, 61);
    EXPECT_EQ (queue.size(), 0);
}
