#pragma once

#include "render/ModulatedDelayLine.h"
#include "render/SineTable.h"
#include "render/VectorLanes.h"

#include <array>
#include <cstdint>
#include <vector>

/** The pad's two diffusion chains (left and right), each twenty modulated all-pass lines with an
    extra line after the 13th and the 17th, run side by side.

    A line's output is its interpolated ring read minus g times its input. The read lies far
    enough behind the write that it never depends on the samples about to be written, so a
    stretch of samples is read ahead for every line at once, in vector lanes across the lines;
    then the samples pass one by one through the cheap all-pass sums, which alone depend on the
    sample before (the pad feeds each chain's end back into its start); then the stretch is
    written into the rings. Line for line and sample for sample, the chains compute what a chain
    of `ModulatedDelayLine` objects does. */
class DiffusionChains
{
public:
    static constexpr int linesPerChain = 20;
    static constexpr int stagesPerChain = linesPerChain + 2; // with the two extra lines
    static constexpr int numLanes = 48;                      // both chains' stages, interleaved, and unused lanes
    static constexpr int maxSpan = 64;                       // samples read ahead at most

    // Each stage's all-pass gain, as a share of g: the extra lines, at stages 13 and 18, take 0.8.
    static constexpr std::array<float, stagesPerChain> gainScales { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                                    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 1.0f, 1.0f,
                                                                    1.0f, 1.0f, 0.8f, 1.0f, 1.0f, 1.0f };

    // The wet signal's taps, after the 5th, 10th, 15th and 20th chain line (stages 4, 9, 15, 21),
    // with their weights.
    static constexpr std::array<int, 5> tapsAfter { 0, 5, 10, 16, 22 };
    static constexpr std::array<float, 4> tapWeights { 0.15f, 0.25f, 0.35f, 0.45f };

    DiffusionChains();

    /** Sizes the rings for a sample rate (allocates only when their lengths change) and resets. */
    void prepare (double sampleRate, const SineTable& sineTable);

    /** Clears the rings and every line's modulation back to its prepared starting state. */
    void reset() noexcept;

    /** How many samples, from 1 up to maxSpan, may be read ahead while no size factor falls
        below `minSizeFactor` and no depth rises above `maxDepth`. */
    int readAheadSpan (float minSizeFactor, float maxDepth) const noexcept;

    /** Reads `count` samples ahead (at most the span above) for every line, moving the lines'
        modulation on, with each sample's size factor, rate multiplier and depth. */
    void readAhead (const float* sizeFactor, const float* rateMultiplier, const float* depth, int count) noexcept;

    /** Sample n of the stretch read ahead: `left` and `right` go into the chains and come back
        as their ends; `tapsLeft` and `tapsRight` take the weighted taps along them. */
    void runSample (int n, float g, float& left, float& right, float& tapsLeft, float& tapsRight) noexcept
    {
        // The two chains side by side, as their lanes are: left then right (laneOf).
        using Pair = float __attribute__ ((vector_size (2 * sizeof (float))));
        const float* read = reads[(size_t) n].data();
        float* write = writes[(size_t) n].data();
        Pair chain { left, right }, taps { tapsLeft, tapsRight };

#pragma GCC unroll 4
        for (size_t tap = 0; tap < tapWeights.size(); ++tap)
        {
#pragma GCC unroll 6
            for (int stage = tapsAfter[tap]; stage < tapsAfter[tap + 1]; ++stage)
            {
                const float gain = gainScales[(size_t) stage] * g;
                const auto at = (size_t) laneOf (0, stage);
                const Pair out = VectorLanes::load<Pair> (read + at) - gain * chain;
                VectorLanes::store (write + at, chain + gain * out);
                chain = out;
            }

            taps += tapWeights[tap] * chain;
        }

        left = chain[0];
        right = chain[1];
        tapsLeft = taps[0];
        tapsRight = taps[1];
    }

    /** Writes the stretch's `count` samples into the rings. */
    void commit (int count) noexcept;

    /** One line's setup, by chain (0 left, 1 right) and stage (0..21, the extra lines at 13 and 18). */
    ModulatedDelayLine::Setup setupOf (int chain, int stage) const noexcept;

private:
    template <typename T>
    using Lanes = std::array<T, numLanes>;

    static constexpr int laneOf (int chain, int stage) noexcept { return 2 * stage + chain; }

    void readAheadLanes (const float* sizeFactor, const float* rateMultiplier, const float* depth, int count) noexcept;
    /** The read-ahead of `count` lanes side by side, from lane `v` on. */
    template <size_t count>
    void readLanes (size_t v, const float* sizeFactor, const float* rateMultiplier, const float* depth, int samples) noexcept;

    std::array<ModulatedDelayLine::Setup, numLanes> setups {};

    // Per lane: the ring sits at storage[offset + 1 ..], its last sample copied just before it
    // and its first two just after, so that a read of four neighbours needs no wrap.
    std::vector<float> storage;
    Lanes<int> offset {}, length {}, writeIndex {};
    Lanes<float> baseDelay {}, increment {}, excursion {};
    Lanes<float> phase {}, noise {};
    Lanes<std::uint32_t> randomState {};
    float noiseSmoothing = 0.0f;
    const SineTable* sine = nullptr;

    // The stretch: what each line read ahead, and what it will write.
    alignas (64) std::array<Lanes<float>, maxSpan> reads {};
    alignas (64) std::array<Lanes<float>, maxSpan> writes {};
};
