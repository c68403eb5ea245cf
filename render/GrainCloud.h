#pragma once

#include "render/InterpolationTable.h"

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
        ring[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & ringMask;
    }

    /** The length in samples that grains take when they restart (at least 1). */
    void setNewGrainLength (int samples) noexcept { newGrainLength = samples < 1 ? 1 : samples; }
    int getNewGrainLength() const noexcept { return newGrainLength; }

    /** How many grains play (0..8); safe to set from any thread, read by the next call. */
    void setGrainCount (int count) noexcept { grainCount.store (count, std::memory_order_relaxed); }
    int getGrainCount() const noexcept { return grainCount.load (std::memory_order_relaxed); }

    /** The cloud's sample at a pitch ratio; advances every grain by one sample. */
    float process (float pitchRatio) noexcept;

    /** Runs the grains' phases and restarts without reading the ring. */
    void advance (float pitchRatio) noexcept;

    static constexpr bool reverse = true;

private:
    struct Grain
    {
        double start = 0.0; // ring samples
        float phase = 0.0f; // 0..1
        int length = defaultGrainLength;
    };

    int activeGrains() const noexcept;
    void step (Grain& grain, float spanFactor) noexcept;

    int newGrainLength = defaultGrainLength;
    std::vector<float> ring;
    int writeIndex = 0;
    std::array<Grain, maxGrains> grains {};
    std::atomic<int> grainCount { maxGrains };
    std::uint32_t randomState = 0, seed = 0;
    const InterpolationTable* table = nullptr;
};
