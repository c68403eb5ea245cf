/*
 * Computes the modulated ring reads of both all-pass chains ahead of time and writes the results
 * back afterwards, in stretches of up to 64 samples. prepare() lays the lanes' rings end to end in
 * one allocation and fills the per-lane constants; reset() restores the starting state. For each
 * stretch the caller asks readAheadSpan() for a length, then calls readAhead(), runSample() for
 * each sample in order, and commit(). readAhead() fills `reads` and moves the modulation on,
 * runSample() turns `reads` into `writes`, and commit() moves the write positions, so both counts
 * must match.
 */
#include "render/DiffusionChains.h"
#include "render/VectorLanes.h"

#include <algorithm>
#include <cmath>

// The read-ahead kernel is built twice: for every x86-64 processor and, picked at load time where
// the processor has them, with 256-bit vectors (without fused multiply-adds, so that both round
// alike). Its vectors never cross a non-inlined call, so the vector ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VELMO_LANE_CLONES VELMO_LANE_CLONES_FOR ("avx2")

namespace
{
    using VectorLanes::columns;
    using VectorLanes::Quad;
    using VectorLanes::load;
    using VectorLanes::store;

    // Base delays of the left and right chains at 44.1 kHz.
    constexpr std::array<int, DiffusionChains::linesPerChain> leftDelays {
        311, 431, 619, 811, 1049, 1277, 1553, 1823, 2131, 2437, 2777, 3121, 3499, 3911, 4297, 4759, 5303, 5821, 6343, 6833
    };
    constexpr std::array<int, DiffusionChains::linesPerChain> rightDelays {
        317, 439, 631, 821, 1051, 1283, 1559, 1831, 2137, 2441, 2789, 3137, 3511, 3917, 4327, 4783, 5309, 5827, 6353, 6841
    };

    // clang-format off
    // The extra lines, left then right, after the 13th and the 17th chain line.
    struct ExtraLine { int delay44k; float phase, rateHz; };
    constexpr std::array<std::array<ExtraLine, 2>, 2> extraLines { { { { { 167, 0.1f, 0.7f }, { 167, 0.6f, 0.75f } } },
                                                                     { { { 263, 0.3f, 0.9f }, { 263, 0.8f, 0.95f } } } } };
    // clang-format on
    constexpr std::array<int, 2> extraStages { 13, 18 };
    // The extra stages are named here and, by their 0.8 gains, in the header's table; this stops
    // the build if one moves without the other.
    static_assert (DiffusionChains::gainScales[13] == 0.8f && DiffusionChains::gainScales[18] == 0.8f);

    constexpr float chainExcursion = 4.0f, extraExcursion = 2.0f;
    constexpr int chainRingPadding = 40, extraRingPadding = 28;
    constexpr float rightRateScale = 1.07f;

    constexpr int usedLanes = 2 * DiffusionChains::stagesPerChain;
    constexpr int unusedRingLength = 64;

    // How far a read may lie beyond its modulation's nominal reach (the noise's rounding), and how
    // far its newest neighbour lies past the read position.
    constexpr float reachMargin = 1.0f;
    // The interpolation reads up to ring index i + 2, so that sample must already be written when
    // a stretch is read ahead.
    constexpr float newestNeighbour = 2.0f;

    constexpr std::uint32_t lcgMultiplier = 1664525u, lcgIncrement = 1013904223u;
    constexpr float unitScale = 4.656613e-10f; // 1 / 2^31

    // Truncates to whole samples and never gives less than 1: 311 at 48000 Hz is 338.5, so 338.
    int scaledDelay (int delay44k, double fs) noexcept
    {
        const auto d = (int) (delay44k * fs / 44100.0);
        return d < 2 ? 1 : d;
    }

    bool isExtraStage (int stage) noexcept
    {
        return stage == extraStages[0] || stage == extraStages[1];
    }

    constexpr size_t width = 8;
    static_assert (DiffusionChains::numLanes % width == 0 && usedLanes <= DiffusionChains::numLanes);
    using Vector = float __attribute__ ((vector_size (width * sizeof (float))));
    using Ints = std::int32_t __attribute__ ((vector_size (width * sizeof (std::int32_t))));
    using Bits = std::uint32_t __attribute__ ((vector_size (width * sizeof (std::uint32_t))));

    static_assert (width == 8);

    VELMO_LANE_INLINE Vector join (Quad low, Quad high) noexcept
    {
        return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }

    /** The vectors of eight lanes and of four. */
    template <size_t count>
    struct LaneTypes;

    template <>
    struct LaneTypes<8>
    {
        using Floats = Vector;
        using Whole = Ints;
        using Unsigned = Bits;
    };

    template <>
    struct LaneTypes<4>
    {
        using Floats = Quad;
        using Whole = std::int32_t __attribute__ ((vector_size (4 * sizeof (std::int32_t))));
        using Unsigned = std::uint32_t __attribute__ ((vector_size (4 * sizeof (std::uint32_t))));
    };

    /** Lane by lane, to another type of as many lanes. */
    template <typename To, typename From>
    VELMO_LANE_INLINE To convert (From v) noexcept
    {
        return __builtin_convertvector(v, To);
    }
}

DiffusionChains::DiffusionChains() = default;

ModulatedDelayLine::Setup DiffusionChains::setupOf (int chain, int stage) const noexcept
{
    return setups[(size_t) laneOf (chain, stage)];
}

void DiffusionChains::prepare (double sampleRate, const SineTable& sineTable)
{
    static_assert (laneOf (1, 0) == laneOf (0, 0) + 1, "a stage's two lanes run side by side");
    sine = &sineTable;

    for (int chain = 0; chain < 2; ++chain)
    {
        int line = 0;

        for (int stage = 0; stage < stagesPerChain; ++stage)
        {
            auto& s = setups[(size_t) laneOf (chain, stage)];

            if (isExtraStage (stage))
            {
                const auto& e = extraLines[stage == extraStages[0] ? 0 : 1][(size_t) chain];
                const int base = scaledDelay (e.delay44k, sampleRate);
                s = { base, e.phase, e.rateHz, extraExcursion, base * 4 + extraRingPadding, (std::uint32_t) base * 7919u + 13u };
                continue;
            }

            // Spreads the modulation rates evenly from 0.03 Hz on the first line to 2 Hz on the
            // last; the right chain runs 1.07 times faster, up to 2.14 Hz.
            const float rate = 0.03f + 1.97f * (float) line / (float) (linesPerChain - 1);
            const float phaseLeft = (float) line / (float) linesPerChain;
            float phaseRight = phaseLeft + 0.5f;

            if (phaseRight >= 1.0f)
                phaseRight -= 1.0f;

            const int base = scaledDelay ((chain == 0 ? leftDelays : rightDelays)[(size_t) line], sampleRate);
            s = { base,
                  chain == 0 ? phaseLeft : phaseRight,
                  chain == 0 ? rate : rightRateScale * rate,
                  chainExcursion,
                  base * 4 + chainRingPadding,
                  (std::uint32_t) base * 7919u + 13u };
            ++line;
        }
    }

    // The unused lanes read a quiet ring of their own.
    for (size_t lane = usedLanes; lane < setups.size(); ++lane)
        setups[lane] = { 1, 0.0f, 0.0f, 0.0f, unusedRingLength, 0u };

    int total = 0;

    for (size_t lane = 0; lane < setups.size(); ++lane)
    {
        const auto& s = setups[lane];
        offset[lane] = total;
        length[lane] = s.ringLength;
        baseDelay[lane] = (float) s.baseDelay;
        increment[lane] = ModulatedDelayLine::incrementFor (s.lfoRateHz, sampleRate);
        excursion[lane] = s.excursion;
        // The 3 extra places hold the copies around each ring, one before and two after. A base
        // delay of 338 gives a ring of 338 * 4 + 40 = 1392 samples and takes 1395 places.
        total += s.ringLength + 3;
    }

    noiseSmoothing = ModulatedDelayLine::noiseSmoothingAt (sampleRate);
    // Resizing keeps old samples where the size is unchanged, so the reset that follows is what
    // silences the rings and must come after it.
    storage.resize ((size_t) total);
    reset();
}

void DiffusionChains::reset() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);

    for (size_t lane = 0; lane < setups.size(); ++lane)
    {
        writeIndex[lane] = 0;
        phase[lane] = setups[lane].initialPhase;
        noise[lane] = 0.0f;
        randomState[lane] = setups[lane].seed;
    }
}

int DiffusionChains::readAheadSpan (float minSizeFactor, float maxDepth) const noexcept
{
    // A size factor or depth that is not finite gives no usable bound, so the stretch falls back
    // to a single sample.
    if (! std::isfinite (minSizeFactor) || ! std::isfinite (maxDepth))
        return 1;

    const float reach = std::abs (maxDepth);
    float span = (float) maxSpan;

    for (size_t lane = 0; lane < (size_t) usedLanes; ++lane)
    {
        // The shortest delay the stretch can ask for, less the modulation's reach.
        const auto maxDelay = (float) (length[lane] - (int) (reach * excursion[lane]) - 4);
        // The same limits on the delay as in readLanes(); a change to one must be made in the
        // other, or the span no longer describes the reads.
        const float d = std::max (1.0f, std::min (maxDelay, baseDelay[lane] * minSizeFactor));
        // The line with the nearest read decides for all. At 44100 Hz with a size factor of 0.3
        // and a depth of 1, the extra line of base 167 gives 50.1 - 2 - 1 - 2 = 45.1, so the span
        // is 45.
        span = std::min (span, std::floor (d - excursion[lane] * reach - reachMargin - newestNeighbour));
    }

    return std::clamp ((int) span, 1, maxSpan);
}

void DiffusionChains::readAhead (const float* sizeFactor, const float* rateMultiplier, const float* depth, int count) noexcept
{
    // Does nothing before prepare(). The count is held to maxSpan, the number of rows in `reads`.
    if (sine != nullptr && ! storage.empty())
        readAheadLanes (sizeFactor, rateMultiplier, depth, std::clamp (count, 0, maxSpan));
}

// A vector kernel, left whole; DiffusionChains.MatchesTheLinesRunOneSampleAtATime and the seeded renders pin it.
template <size_t count>
VELMO_LANE_INLINE void DiffusionChains::readLanes (size_t v, const float* sizeFactor, const float* rateMultiplier,
                                                   const float* depth, int samples) noexcept
{
    using Floats = typename LaneTypes<count>::Floats;
    using Whole = typename LaneTypes<count>::Whole;
    using Unsigned = typename LaneTypes<count>::Unsigned;

    // The modulation state is worked on in local vectors and stored back once after the loop;
    // `start` is only read, because the rings are not written here.
    const float* rings = storage.data();
    const float smoothing = noiseSmoothing;
    const auto len = load<Whole> (length.data() + v);
    const auto lenF = convert<Floats> (len);
    const auto base = load<Floats> (baseDelay.data() + v);
    const auto inc = load<Floats> (increment.data() + v);
    const auto exc = load<Floats> (excursion.data() + v);
    const auto at = load<Whole> (offset.data() + v);
    const auto start = load<Whole> (writeIndex.data() + v);
    auto ph = load<Floats> (phase.data() + v);
    auto nz = load<Floats> (noise.data() + v);
    auto state = load<Unsigned> (randomState.data() + v);

    for (int n = 0; n < samples; ++n)
    {
        // One sample's size factor, rate and depth apply to every lane; only the per-lane
        // constants and state differ.
        const float s = sizeFactor[n], rate = rateMultiplier[n], dep = depth[n];

        // The sine is read at the phase before it advances, so the first sample uses the prepared
        // starting phase.
        const Whole sineIndex = convert<Whole> (ph * (float) SineTable::size) & SineTable::mask;
        Floats t {};

        for (size_t q = 0; q < count; ++q)
            t[q] = (*sine)[sineIndex[q]];

        // A random step per lane, relying on unsigned wrap-around. Masking to 31 bits keeps the
        // signed conversion non-negative; the value is then scaled to 0..1, moved to -1..1 and
        // smoothed by a one-pole filter into `nz`.
        state = state * lcgMultiplier + lcgIncrement;
        const Floats r = convert<Floats> ((Whole) (state & 0x7fffffffu)) * unitScale;
        nz = nz * smoothing + (1.0f - smoothing) * (2.0f * r - 1.0f);

        const Floats maxDelay = convert<Floats> (len - convert<Whole> (dep * exc) - 4);
        const Floats wanted = base * s;
        // The comparison's order matters: a NaN delay fails it and takes maxDelay. The next line
        // then keeps the delay at one sample or more.
        const Floats limited = wanted < maxDelay ? wanted : maxDelay;
        const Floats d = 1.0f < limited ? limited : Floats {} + 1.0f;

        ph += rate * inc;
        // A single subtraction wraps the phase, which holds as long as rate * inc stays below 1.
        ph = ph >= 1.0f ? ph - 1.0f : ph;

        Whole w = start + n;
        w = w >= len ? w - len : w;
        // The read trails this sample's own write position by the delay, shifted by sine and noise
        // in fixed shares, scaled by the lane's excursion and the depth.
        Floats position = convert<Floats> (w) - d
                          - (t * ModulatedDelayLine::sineShare + nz * ModulatedDelayLine::noiseShare) * exc * dep;
        position = position < 0.0f ? position + lenF : (position >= lenF ? position - lenF : position);
        // Adding the length to a tiny negative position can round to the length itself, which is
        // the same ring place as 0. That case, and a NaN, become 0 here, before the conversion to
        // an index.
        position = position >= 0.0f && position < lenF ? position : Floats {};

        Whole i = convert<Whole> (position);
        i = len - 1 < i ? len - 1 : i;
        const Floats f = position - convert<Floats> (i);

        // The ring's four neighbours around the read, i - 1 .. i + 2, lie side by side: a row
        // per lane, turned into a column per neighbour.
        const Whole first = at + i;
        // Ring sample i lies at storage[offset + 1 + i], so a load from offset + i starts at i -
        // 1. At i = 0 and i = len - 1 the missing neighbours come from the copies that commit()
        // keeps beside the ring.
        const auto low = columns (load<Quad> (rings + first[0]), load<Quad> (rings + first[1]),
                                  load<Quad> (rings + first[2]), load<Quad> (rings + first[3]));
        Floats e, fs, gs, h;

        if constexpr (count == 8)
        {
            const auto high = columns (load<Quad> (rings + first[4]), load<Quad> (rings + first[5]),
                                       load<Quad> (rings + first[6]), load<Quad> (rings + first[7]));
            e = join (low[0], high[0]);
            fs = join (low[1], high[1]);
            gs = join (low[2], high[2]);
            h = join (low[3], high[3]);
        }
        else
        {
            static_assert (count == 4);
            e = low[0];
            fs = low[1];
            gs = low[2];
            h = low[3];
        }

        // A cubic through the two middle neighbours: f = 0 gives fs, and f towards 1 approaches
        // gs, with slopes taken from the outer two. Neighbours 0, 1, 1, 0 at f = 0.5 give 1.125.
        const Floats y = ((((h - e) * 0.5f + (fs - gs) * 1.5f) * f + (-0.5f * h + 2.0f * gs - 2.5f * fs + e)) * f
                          + (gs - e) * 0.5f)
                             * f
                         + fs;
        // Stored as the bare ring read; the all-pass gain is applied later, in runSample().
        store (reads[(size_t) n].data() + v, y);
    }

    // The modulation has now moved on by the whole stretch, so reading the same stretch again
    // would give different values.
    store (phase.data() + v, ph);
    store (noise.data() + v, nz);
    store (randomState.data() + v, state);
}

VELMO_LANE_CLONES
void DiffusionChains::readAheadLanes (const float* sizeFactor, const float* rateMultiplier, const float* depth, int count) noexcept
{
    // Eight lanes at a time, and the last four of the used lanes on their own.
    static_assert (usedLanes % width == 4);
    size_t v = 0;

    for (; v + width <= (size_t) usedLanes; v += width)
        readLanes<width> (v, sizeFactor, rateMultiplier, depth, count);

    // Here v is 40, so this covers lanes 40 to 43; lanes 44 to 47 are not read.
    readLanes<4> (v, sizeFactor, rateMultiplier, depth, count);
}

// Expects runSample() to have filled the first `count` rows of `writes`; rows it has not reached
// still hold an earlier stretch.
void DiffusionChains::commit (int count) noexcept
{
    count = std::clamp (count, 0, maxSpan);

    if (storage.empty() || count == 0)
        return;

    for (size_t lane = 0; lane < (size_t) usedLanes; ++lane)
    {
        const int len = length[lane];
        float* ring = storage.data() + offset[lane] + 1;
        int w = writeIndex[lane];

        for (int n = 0; n < count;)
        {
            // Copies up to the ring's end, then goes on from its start: with a length of 1392, a
            // position of 1380 and 64 samples, runs of 12 and 52 leave the position at 52.
            const int run = std::min (count - n, len - w);

            for (int k = 0; k < run; ++k)
                ring[w + k] = writes[(size_t) (n + k)][lane];

            n += run;
            w += run;

            if (w >= len)
                w = 0;
        }

        writeIndex[lane] = w;
        // Renews the copies around the ring after the samples are in; without this, reads next to
        // either end would interpolate with stale values.
        ring[-1] = ring[len - 1];
        ring[len] = ring[0];
        ring[len + 1] = ring[1];
    }
}
