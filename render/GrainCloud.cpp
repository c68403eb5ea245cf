#include "render/GrainCloud.h"
#include "render/VectorLanes.h"

#include <algorithm>
#include <cmath>

// The grains' reads are built twice: for every x86-64 processor and, picked at load time where
// the processor has them, with 256-bit vectors (without fused multiply-adds, so that both round
// alike). Their vectors never cross a non-inlined call, so the vector ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VELMO_LANE_CLONES VELMO_LANE_CLONES_FOR ("avx2")

namespace
{
    using VectorLanes::load;
    using VectorLanes::store;

    constexpr float twoPi = 6.283185307179586f;
    constexpr double pi = 3.14159265358979323846;
    constexpr float unitScale = 4.656613e-10f; // 1 / 2^31
    constexpr std::uint32_t lcgMultiplier = 1664525u, lcgIncrement = 1013904223u;
    // Two steps of the generator above at once.
    constexpr std::uint32_t doubleStepMultiplier = 389569705u, doubleStepIncrement = 1196435762u;
    constexpr double ringLength = GrainCloud::ringSize;
    constexpr double inverseRingLength = 1.0 / ringLength; // exact: a power of two
    constexpr float minPitchRatio = 0.1f;

    double wrapIntoRing (double position) noexcept
    {
        const double cycles = position / ringLength;
        double wrapped = (cycles - std::trunc (cycles)) * ringLength;

        if (wrapped < 0.0)
            wrapped += ringLength;

        return wrapped;
    }

    float playedRatio (float pitchRatio) noexcept
    {
        return std::min (GrainCloud::maxPitchRatio, std::max (minPitchRatio, pitchRatio));
    }

    // The Taylor series of the sine, (-1)^k / (2k + 1)!, to the term of the 13th power, in floats:
    // over the quarter turns and the little more that the window needs (|v| up to 0.6 pi) it is
    // within 1e-8 of the sine, so the window stays within a float's rounding or two of the
    // library's cosine (far below -100 dB).
    constexpr std::array<float, 7> sineTerms { 1.0f,
                                               (float) (-1.0 / 6.0),
                                               (float) (1.0 / 120.0),
                                               (float) (-1.0 / 5040.0),
                                               (float) (1.0 / 362880.0),
                                               (float) (-1.0 / 39916800.0),
                                               (float) (1.0 / 6227020800.0) };
    // pi and pi / 2 as a float and the float nearest to what it misses, so that the turn is
    // taken off before it rounds.
    constexpr float piHigh = (float) pi, piLow = (float) (pi - (double) piHigh);
    constexpr float halfPiHigh = (float) (pi / 2.0), halfPiLow = (float) (pi / 2.0 - (double) halfPiHigh);

    /** The Hann window (1 - cos(2 pi phase)) / 2 for phases from 0 to about 1.1, with the cosine
        as -sin(pi / 2 - |2 pi phase - pi|), lane by lane alike. */
    template <typename Float>
    VELMO_LANE_INLINE Float windowAt (Float phase) noexcept
    {
        const Float x = twoPi * phase;
        const Float fromHalf = (x - piHigh) - piLow;
        const Float v = (halfPiHigh - (fromHalf < 0.0f ? -fromHalf : fromHalf)) + halfPiLow;
        const Float v2 = v * v;
        Float s = v2 * sineTerms.back();

        for (size_t k = sineTerms.size() - 2; k > 0; --k)
            s = (s + sineTerms[k]) * v2;

        const Float cosine = -(v * (s + sineTerms[0]));
        return (1.0f - cosine) * 0.5f;
    }

    constexpr size_t width = 4;
    using Floats = float __attribute__ ((vector_size (width * sizeof (float))));
    using Doubles = double __attribute__ ((vector_size (width * sizeof (double))));
    using Ints = std::int32_t __attribute__ ((vector_size (width * sizeof (std::int32_t))));
    static_assert (GrainCloud::maxGrains % width == 0 && InterpolationTable::numTaps % width == 0);

    // Every grain's eight taps: a row per grain, or a column per tap.
    static_assert (GrainCloud::maxGrains == 8 && InterpolationTable::numTaps == 8);
    using Row = float __attribute__ ((vector_size (8 * sizeof (float))));
    using Rows = std::array<Row, 8>;

    /** Eight rows of eight as eight columns. */
    VELMO_LANE_INLINE Rows transpose (const Rows& r) noexcept
    {
        // Pairs of rows interleaved, then pairs of pairs, then the halves of four apart.
        const auto low = [] (Row a, Row b) { return __builtin_shufflevector (a, b, 0, 8, 1, 9, 4, 12, 5, 13); };
        const auto high = [] (Row a, Row b) { return __builtin_shufflevector (a, b, 2, 10, 3, 11, 6, 14, 7, 15); };
        const auto even = [] (Row a, Row b) { return __builtin_shufflevector (a, b, 0, 1, 8, 9, 4, 5, 12, 13); };
        const auto odd = [] (Row a, Row b) { return __builtin_shufflevector (a, b, 2, 3, 10, 11, 6, 7, 14, 15); };
        const Row t0 = low (r[0], r[1]), t1 = high (r[0], r[1]), t2 = low (r[2], r[3]), t3 = high (r[2], r[3]);
        const Row t4 = low (r[4], r[5]), t5 = high (r[4], r[5]), t6 = low (r[6], r[7]), t7 = high (r[6], r[7]);
        const Row u0 = even (t0, t2), u1 = odd (t0, t2), u2 = even (t1, t3), u3 = odd (t1, t3);
        const Row u4 = even (t4, t6), u5 = odd (t4, t6), u6 = even (t5, t7), u7 = odd (t5, t7);
        const auto first = [] (Row a, Row b) { return __builtin_shufflevector (a, b, 0, 1, 2, 3, 8, 9, 10, 11); };
        const auto second = [] (Row a, Row b) { return __builtin_shufflevector (a, b, 4, 5, 6, 7, 12, 13, 14, 15); };
        return { first (u0, u4), first (u1, u5), first (u2, u6), first (u3, u7),
                 second (u0, u4), second (u1, u5), second (u2, u6), second (u3, u7) };
    }

}

GrainCloud::GrainCloud() : storage ((size_t) (ringSize + 2 * guard), 0.0f)
{
}

float GrainCloud::window (float phase) noexcept
{
    return windowAt (phase);
}

void GrainCloud::prepare (std::uint32_t newSeed, const InterpolationTable& interpolation) noexcept
{
    seed = newSeed;
    table = &interpolation;
    reset();
}

void GrainCloud::reset() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    writeIndex = 0;

    for (size_t k = 0; k < (size_t) maxGrains; ++k)
    {
        starts[k] = 0.0;
        phases[k] = (float) k / (float) maxGrains;
        lengths[k] = newGrainLength;
        steps[k] = 1.0f / (float) newGrainLength;
    }

    randomState = seed;
}

int GrainCloud::activeGrains() const noexcept
{
    return std::clamp (grainCount.load (std::memory_order_relaxed), 0, maxGrains);
}

void GrainCloud::restart (size_t k, float spanFactor, int writtenTo) noexcept
{
    // The phase jitter peeks at the generator's next value without taking it.
    const auto peek = randomState * lcgMultiplier + lcgIncrement;
    const float u1 = (float) (peek & 0x7fffffffu) * unitScale;
    phases[k] = phases[k] - 1.0f + (u1 - 0.5f) * 0.1f;

    if (phases[k] < 0.0f)
        phases[k] += 1.0f;

    randomState = randomState * doubleStepMultiplier + doubleStepIncrement;
    const int length = newGrainLength;
    lengths[k] = length;
    steps[k] = 1.0f / (float) length;
    const float u2 = (float) (randomState & 0x7fffffffu) * unitScale;
    starts[k] = wrapIntoRing ((double) writtenTo - (double) ((float) length * spanFactor)
                              - (double) ((float) (length / 4) * u2) - 8.0);
}

void GrainCloud::stepGrains (int count, float spanFactor, int writtenTo) noexcept
{
    // Without branches, so that the steps run side by side (every grain, the usual count, in
    // one go).
    int ended = 0;
    const auto step = [this, &ended] (size_t k) {
        phases[k] += steps[k];
        ended |= phases[k] >= 1.0f ? 1 : 0;
    };

    if (count == maxGrains)
        for (size_t k = 0; k < (size_t) maxGrains; ++k)
            step (k);
    else
        for (size_t k = 0; k < (size_t) count; ++k)
            step (k);

    if (ended == 0)
        return;

    // In order: the grains that end together take the generator's values one after another.
    for (size_t k = 0; k < (size_t) count; ++k)
        if (phases[k] >= 1.0f)
            restart (k, spanFactor, writtenTo);
}

VELMO_LANE_INLINE void GrainCloud::locateGrains (float ratio, GrainReads& reads) const noexcept
{
    store (reads.windows.data(), windowAt (load<Row> (phases.data())));

    for (size_t h = 0; h < (size_t) maxGrains; h += width)
    {
        const auto phase = load<Floats> (phases.data() + h);
        const auto length = __builtin_convertvector(load<Ints> (lengths.data() + h), Floats);
        const Floats along = reverse ? 1.0f - phase : phase;

        // The read position, wrapped into the ring (the whole cycles fit an int: grain length
        // and pitch ratio are bounded).
        const Doubles position = __builtin_convertvector(length * ratio * along, Doubles) + load<Doubles> (starts.data() + h);
        const Doubles cycles = position * inverseRingLength;
        Doubles wrapped = (cycles - __builtin_convertvector(__builtin_convertvector(cycles, Ints), Doubles)) * ringLength;
        wrapped = wrapped < 0.0 ? wrapped + ringLength : wrapped;

        const Ints whole = __builtin_convertvector(wrapped, Ints);
        const Floats fraction = __builtin_convertvector(wrapped - __builtin_convertvector(whole, Doubles), Floats);
        Ints phaseIndex = __builtin_convertvector(fraction * (float) InterpolationTable::numPhases, Ints);
        const Ints lastPhase = Ints {} + (InterpolationTable::numPhases - 1);
        phaseIndex = lastPhase < phaseIndex ? lastPhase : phaseIndex;

        store (reads.wholes.data() + h, whole);
        store (reads.phaseIndices.data() + h, phaseIndex);
    }
}

VELMO_LANE_CLONES
void GrainCloud::readGrains (const GrainReads& reads, float* samples) const noexcept
{
    const float* ring = storage.data() + guard;
    const float* taps = table->taps (0);

    // The eight taps around each read, i - 3 .. i + 4 (the guards hold the ring's wrap), times
    // the ring: a row per grain, turned into a column per tap and summed tap after tap, as one
    // grain alone would.
    std::array<Row, maxGrains> rows;

    for (size_t k = 0; k < (size_t) maxGrains; ++k)
        rows[k] = load<Row> (ring + reads.wholes[k] - 3) * load<Row> (taps + reads.phaseIndices[k] * InterpolationTable::numTaps);

    const auto columns = transpose (rows);
    Row sample {};

    for (const auto& column : columns)
        sample += column;

    store (samples, sample);
}

float GrainCloud::mixGrains (const GrainReads& reads, int count) const noexcept
{
    alignas (32) std::array<float, maxGrains> samples;
    readGrains (reads, samples.data());

    float sum = 0.0f, weight = 0.0f;

    for (size_t k = 0; k < (size_t) count; ++k)
    {
        sum += samples[k] * reads.windows[k];
        weight += reads.windows[k];
    }

    return sum / std::max (0.001f, weight);
}

float GrainCloud::process (float pitchRatio) noexcept
{
    const int count = activeGrains();

    if (count == 0 || table == nullptr)
        return 0.0f;

    const float ratio = playedRatio (pitchRatio);
    GrainReads reads;
    locateGrains (ratio, reads);
    const float out = mixGrains (reads, count);
    stepGrains (count, std::max (ratio, 1.0f), writeIndex);
    return out;
}

void GrainCloud::advance (float pitchRatio) noexcept
{
    stepGrains (activeGrains(), std::max (playedRatio (pitchRatio), 1.0f), writeIndex);
}

// The grains' moves do not depend on the sound: a stretch's reads and windows are found in one
// loop whose samples overlap, ahead of the writes they read.
VELMO_LANE_CLONES
void GrainCloud::planStretch (const float* pitchRatios, int numSamples, int count) noexcept
{
    for (int j = 0; j < numSamples; ++j)
    {
        const float ratio = playedRatio (pitchRatios[j]);
        locateGrains (ratio, planned[(size_t) j]);
        stepGrains (count, std::max (ratio, 1.0f), (writeIndex + j + 1) & ringMask);
    }
}

void GrainCloud::plan (const float* pitchRatios, int numSamples, bool reads) noexcept
{
    const int count = activeGrains();
    numSamples = std::clamp (numSamples, 0, maxPlan);
    plannedCount = reads && table != nullptr ? count : 0;

    if (plannedCount > 0)
    {
        planStretch (pitchRatios, numSamples, count);
        return;
    }

    // Each sample is written before its grains move on.
    for (int j = 0; j < numSamples; ++j)
        stepGrains (count, std::max (playedRatio (pitchRatios[j]), 1.0f), (writeIndex + j + 1) & ringMask);
}

float GrainCloud::processPlanned (int sample) const noexcept
{
    if (plannedCount == 0 || sample < 0 || sample >= maxPlan)
        return 0.0f;

    return mixGrains (planned[(size_t) sample], plannedCount);
}
