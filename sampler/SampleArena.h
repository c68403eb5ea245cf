#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <mutex>
#include <vector>

/** The memory one library load cuts its sample buffers from: a few large blocks handed out front
    to back, advised for transparent huge pages once the arena has handed out more than one. A load of
    thousands of preloads then costs a handful of mappings and a few hundred huge-page faults
    instead of a mapping and some hundred 4 KiB faults per buffer, and its memory goes back as a
    few unmappings; a small set (a few noises) stays on small pages and costs no more than its size.

    Nothing here touches the memory it hands out: the first write, by the thread that fills a
    buffer, faults its pages in. Every holder of a buffer placed here holds the arena too (a sound
    holds a pointer to it); the blocks are unmapped when the last holder lets go, so they go where
    the load's sounds go, never on the audio thread.

    Threads: `place` from any number of threads at once (the build pool's workers); the rest from
    one thread at a time. */
class SampleArena : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SampleArena>;

    static constexpr size_t hugePageBytes = (size_t) 2 << 20;
    static constexpr size_t firstBlockBytes = (size_t) 4 << 20; // later blocks double up to the largest
    static constexpr size_t largestBlockBytes = (size_t) 512 << 20;
    static constexpr size_t channelAlignment = 64; // a cache line: buffers filled by two threads share none
    static constexpr int maxChannels = 8;          // a wider buffer gets memory of its own

    SampleArena() = default;
    ~SampleArena() override;

    /** Makes `buffer` refer to `channels` x `frames` floats of the arena, channel after channel, each
        channel aligned to a cache line; the floats are zero until written (fresh pages). When the
        arena cannot map more memory the buffer gets memory of its own, as setSize gives it. */
    void place (juce::AudioBuffer<float>& buffer, int channels, int frames);

    /** Makes room for `bytes` more in one block, so that a load that knows its size ahead maps
        one block for it (and faults in at most one huge page it does not fill). Nothing is touched. */
    void reserve (size_t bytes);

    /** Bytes handed out so far (with the alignment between channels). */
    size_t bytesUsed() const;

    /** The blocks mapped so far. */
    int numBlocks() const;

private:
    struct Block
    {
        char* start = nullptr;
        size_t size = 0, used = 0;
        bool advised = false; // for huge pages
    };

    /** `bytes` from the last block, or from a new one when it has no room; null when no block can
        be mapped. Called with the lock held. */
    char* take (size_t bytes);

    /** True when the last block has room for `bytes`, mapping a new one when it has not. Called
        with the lock held. */
    bool makeRoom (size_t bytes);

    /** A new block of at least `bytes`, aligned to a huge page; null when it cannot be mapped. */
    static Block mapBlock (size_t bytes);

    static void adviseHugePages (Block& block);

    mutable std::mutex lock;
    std::vector<Block> blocks;
    size_t handedOut = 0;

    JUCE_DECLARE_NON_COPYABLE (SampleArena)
};
