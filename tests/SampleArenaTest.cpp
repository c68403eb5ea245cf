/*
 * Places many sample buffers in an arena and checks that they are aligned, silent at first and
 * never share memory. Buffers are filled with values that follow from their index, channel and
 * frame, and are compared again once the others have been placed, so an overlap shows up as a
 * wrong frame. The same check runs with several threads placing at once. Buffers that are too wide
 * or empty are expected to stay outside the arena's blocks.
 */
#include "sampler/SampleArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace
{
    // Buffer 7, channel 1, frame 0 gives 7.25. Filling and checking both use this formula, so the
    // values can be compared exactly.
    float valueOf (int buffer, int channel, int frame)
    {
        return (float) buffer + 0.25f * (float) channel + 1.0e-6f * (float) frame;
    }

    void fill (juce::AudioBuffer<float>& buffer, int index)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, valueOf (index, c, i));
    }

    /** The first frame that does not hold what `fill` wrote, or -1. */
    int firstWrongFrame (const juce::AudioBuffer<float>& buffer, int index)
    {
        // Searches channel by channel, so the frame returned is the first wrong one of the lowest
        // channel affected.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (c, i) != valueOf (index, c, i))
                    return i;

        return -1;
    }

    bool isSilent (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (c, i) != 0.0f)
                    return false;

        return true;
    }
}

TEST (SampleArena, BuffersAreAlignedSilentAndApartAcrossBlocks)
{
    const SampleArena::Ptr arena (new SampleArena());

    // Odd sizes between preloads, enough of them to outgrow the first block.
    std::vector<juce::AudioBuffer<float>> buffers (240);
    // Four sizes in turn need 158780 floats, or 635120 bytes. Sixty rounds make about 36.3 MiB,
    // more than the first three blocks hold together (28 MiB), so a fourth is needed.
    const int sizes[][2] = { { 2, 48000 }, { 1, 30001 }, { 8, 4097 }, { 3, 1 } };
    size_t asked = 0;

    for (size_t b = 0; b < buffers.size(); ++b)
    {
        const auto [channels, frames] = sizes[b % 4];
        auto& buffer = buffers[b];
        arena->place (buffer, channels, frames);
        asked += (size_t) channels * (size_t) frames * sizeof (float);

        ASSERT_EQ (buffer.getNumChannels(), channels);
        ASSERT_EQ (buffer.getNumSamples(), frames);

        for (int c = 0; c < channels; ++c)
            EXPECT_EQ ((uintptr_t) buffer.getReadPointer (c) % SampleArena::channelAlignment, 0u);

        EXPECT_TRUE (isSilent (buffer)) << "buffer " << b;
        fill (buffer, (int) b);
    }

    // Checked after the last placement, because a later buffer may damage an earlier one.
    for (size_t b = 0; b < buffers.size(); ++b)
        EXPECT_EQ (firstWrongFrame (buffers[b], (int) b), -1) << "buffer " << b << " was overwritten";

    EXPECT_GE (arena->bytesUsed(), asked);
    // Allows two alignment steps of padding per channel, counting eight channels, the widest size
    // used, for each buffer.
    EXPECT_LT (arena->bytesUsed(), asked + buffers.size() * 8 * 2 * SampleArena::channelAlignment);
    EXPECT_EQ (arena->numBlocks(), 4); // 4, 8, 16 and 32 MiB
}

TEST (SampleArena, WideAndEmptyBuffersKeepMemoryOfTheirOwn)
{
    const SampleArena::Ptr arena (new SampleArena());

    juce::AudioBuffer<float> wide, empty;
    arena->place (wide, SampleArena::maxChannels + 2, 100);
    arena->place (empty, 2, 0);

    EXPECT_EQ (wide.getNumChannels(), SampleArena::maxChannels + 2);
    EXPECT_EQ (wide.getNumSamples(), 100);
    EXPECT_EQ (empty.getNumChannels(), 2);
    EXPECT_EQ (empty.getNumSamples(), 0);
    // Neither buffer took anything from the arena, so no block was ever allocated. The wide one
    // must still be writable, which the fill below shows.
    EXPECT_EQ (arena->bytesUsed(), 0u);
    EXPECT_EQ (arena->numBlocks(), 0);

    fill (wide, 7);
    EXPECT_EQ (firstWrongFrame (wide, 7), -1);
}

// The build pool's workers place and fill their preloads at the same time.
TEST (SampleArena, WorkersPlacingAtOnceGetBuffersOfTheirOwn)
{
    constexpr int workers = 6, perWorker = 40;
    const SampleArena::Ptr arena (new SampleArena());
    // Sized in full before the threads start, so they write to separate elements and the vector
    // never moves.
    std::vector<juce::AudioBuffer<float>> buffers ((size_t) (workers * perWorker));
    std::vector<std::thread> threads;

    for (int w = 0; w < workers; ++w)
        threads.emplace_back ([&, w] {
            for (int i = 0; i < perWorker; ++i)
            {
                // Unique across the workers: worker 2 at i = 5 gets 2 × 40 + 5 = 85. It selects
                // the buffer, its length and its content.
                const int index = w * perWorker + i;
                auto& buffer = buffers[(size_t) index];
                arena->place (buffer, 2, 12000 + 7 * index);
                fill (buffer, index);
            }
        });

    // The comparison has to wait for every worker, or it would read buffers still being filled.
    for (auto& thread : threads)
        thread.join();

    for (size_t b = 0; b < buffers.size(); ++b)
        EXPECT_EQ (firstWrongFrame (buffers[b], (int) b), -1) << "buffer " << b << " was overwritten";
}
