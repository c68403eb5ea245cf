#pragma once

#include "render/InterpolationTable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** A bank of Hann-windowed grains reading a 64 K-sample ring at a pitch ratio: the pad's shimmer.
    The owner writes each input sample into the ring, then asks for the cloud's output. Every
    grain plays its span backwards, so the cloud sounds short reversed snippets at the ratio. */
class GrainCloud
{
public:
    static constexpr int ringSize = 65536;
    static constexpr int ringMask = ringSize - 1;
    static constexpr int maxGrains = 8;
    static constexpr int defaultGrainLength = 1024;

    GrainCloud();

    /** Seeds the cloud and resets it. */
    void prepare (std::uint32_t seed, const InterpolationTable& table) noexcept;

    /** Zeroes the ring; grains start at 0 with phases k/8 and the new-grain length. */
    void reset() noexcept;

    /** Appends one input sample to the ring. */
    void write (float x) noexcept
    {
        storage[(size_t) (guard + writeIndex)] = x;

        // The guards repeat the ring's other end, so that a grain's taps never wrap.
        if (writeIndex < guard)
            storage[(size_t) (guard + ringSize + writeIndex)] = x;
        else if (writeIndex >= ringSize - guard)
            storage[(size_t) (writeIndex - (ringSize - guard))] = x;

        writeIndex = (writeIndex + 1) & ringMask;
    }

    /** The length in samples that grains take when they restart (1 up to the ring's length: a
        longer grain would only read over itself). */
    void setNewGrainLength (int samples) noexcept { newGrainLength = std::clamp (samples, 1, ringSize); }
    int getNewGrainLength() const noexcept { return newGrainLength; }

    /** How many grains play (0..8); safe to set from any thread, read by the next call. */
    void setGrainCount (int count) noexcept { grainCount.store (count, std::memory_order_relaxed); }
    int getGrainCount() const noexcept { return grainCount.load (std::memory_order_relaxed); }

    /** The cloud's sample at a pitch ratio; advances every grain by one sample. */
    float process (float pitchRatio) noexcept;

    /** Runs the grains' phases and restarts without reading the ring. */
    void advance (float pitchRatio) noexcept;

    /** The most samples planned at once. */
    static constexpr int maxPlan = 64;

    /** Plans the next `numSamples` samples (1 up to maxPlan), each at its pitch ratio: moves every
        grain on through them as advance() does sample by sample and, when `reads` holds, works out
        ahead where each grain reads and its window, which depend on the grains alone. The owner then
        writes each sample into the ring and, for the samples that sound, asks processPlanned() after
        that sample's write; the cloud gives what process() would have given there. */
    void plan (const float* pitchRatios, int numSamples, bool reads) noexcept;

    /** The cloud's sample at a sample of the last plan that reads (0 .. numSamples - 1). */
    float processPlanned (int sample) const noexcept;

    static constexpr bool reverse = true;

    /** A grain's Hann window at a phase (0 up to a little past 1): (1 - cos(2 pi phase)) / 2. */
    static float window (float phase) noexcept;

    /** The highest pitch ratio the cloud plays; a higher one plays at this ratio. */
    static constexpr float maxPitchRatio = 64.0f;

private:
    static constexpr int guard = 8;

    /** Where every grain reads (the ring sample before its eight taps' middle, the interpolation
        phase) and its window, whether it plays or not. */
    struct GrainReads
    {
        alignas (32) std::array<float, maxGrains> windows;
        alignas (32) std::array<std::int32_t, maxGrains> wholes, phaseIndices;
    };

    int activeGrains() const noexcept;
    void locateGrains (float ratio, GrainReads& reads) const noexcept;
    /** Every grain's interpolated ring sample at its read. */
    void readGrains (const GrainReads& reads, float* samples) const noexcept;
    /** The first `count` grains' windowed mean. */
    float mixGrains (const GrainReads& reads, int count) const noexcept;
    void planStretch (const float* pitchRatios, int numSamples, int count) noexcept;
    /** Moves the first `count` grains on by a sample, restarting those that reach their end with
        the ring written up to `writtenTo`. */
    void stepGrains (int count, float spanFactor, int writtenTo) noexcept;
    void restart (size_t grain, float spanFactor, int writtenTo) noexcept;

    int newGrainLength = defaultGrainLength;
    // The ring at storage[guard ..], after the ring's last `guard` samples and before its first `guard`.
    std::vector<float> storage;
    int writeIndex = 0;

    // The grains, side by side: start (ring samples), phase (0..1), length and 1 / length.
    alignas (32) std::array<double, maxGrains> starts {};
    alignas (32) std::array<float, maxGrains> phases {};
    alignas (32) std::array<float, maxGrains> steps {};
    std::array<int, maxGrains> lengths {};
    std::atomic<int> grainCount { maxGrains };
    std::uint32_t randomState = 0, seed = 0;
    const InterpolationTable* table = nullptr;

    std::array<GrainReads, maxPlan> planned {};
    int plannedCount = 0;
};
