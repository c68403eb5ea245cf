#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** One disk stream: two per-channel rings that the streamer thread fills ahead of a voice's
    read position. File frame f lives at ring index f & ringMask.

    A voice owns a slot between StreamingManager::acquireStream and releaseStream. The voice and
    the streamer share it only through the atomics below: ring cells below writePos are published
    (the streamer advances writePos with a releasing compare-exchange after writing them), and
    the voice reports readPos, audible and needsFill after every block. lateFade and lastSample
    belong to the voice. The slot's description (path, rates, lengths) is written by acquireStream
    only while the slot is free and read by the streamer only while it holds streamerBusy. The
    streamer empties the path of a free slot, so that a free slot never holds the last reference
    to a path: the audio thread never frees one. */
struct alignas (64) StreamSlot
{
    static constexpr int ringSize = 262144;
    static constexpr int ringMask = ringSize - 1;
    static constexpr int lateFadeLength = 256; // frames over which late data fades out, and back in

    /** A free slot with zeroed rings; `indexInTable` is its position in the manager's table. */
    explicit StreamSlot (int indexInTable);

    std::atomic<juce::int64> writePos { 0 };    // frames [startPos, writePos) are valid in the rings
    std::atomic<juce::int64> readPos { 0 };     // the voice's file position, stored after every block
    std::atomic<bool> released { true };        // true while the slot is free
    juce::int32 lateFade[2] {};                 // voice: ring reads still blending back in after late data
    std::atomic<bool> needsFill { false };      // asks the streamer to look at this slot
    std::atomic<juce::uint32> generation { 0 }; // advanced by every acquisition
    juce::int32 index = 0;                      // position in the slot table; what goes back on the free stack
    std::atomic<juce::int64> startPos { 0 };    // first frame streamed into this slot
    double speed = 0.0;                         // source frames per output frame at the note's start
    std::atomic<bool> audible { true };         // voice: the microphone can be heard

    // The generation whose file could not be opened, or whose reads kept failing: such a stream is
    // not read again, and an offline block does not wait for it (its voice fades out over the
    // missing frames, as after a failed read). Never equal to a live generation until it fails.
    std::atomic<juce::uint32> failedGeneration { ~0u };
    std::atomic<juce::int32> failedReads { 0 }; // failed reads in a row of the current generation

    bool hasFailed() const noexcept { return failedGeneration.load() == generation.load(); }

    // Copy of the stream's source, taken at acquisition.
    juce::String path;
    double sampleRate = 96000.0;
    juce::int32 numChannels = 2;
    juce::int64 lengthInSamples = 0;

    std::atomic<juce::uint32> epoch { 0 }; // the library generation the slot was acquired under
    float lastSample[2] {};                // voice: last value taken from each ring

    // Held by the streamer while it copies the description above, or clears the path of a free
    // slot; acquireStream never rewrites a slot that is held, so the streamer can never see a
    // half-written path.
    std::atomic<bool> streamerBusy { false };

    // Set by acquireStream before it looks at streamerBusy, and kept until the slot is released:
    // the streamer clears no path of a claimed slot.
    std::atomic<bool> claimed { false };

    float ring[2][ringSize] {};

    JUCE_DECLARE_NON_COPYABLE (StreamSlot)
};
