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

    // The Taylor series of the sine, (-1)^k / (2k + 1)!, to the term of the 19th power: over the
    // quarter turns and a little more that the window needs, it is exact far below a float's
    // precision, so the window rounds as the library's cosine does.
    constexpr std::array<double, 10> sineTerms { 1.0,
                                                 -1.0 / 6.0,
                                                 1.0 / 120.0,
                                                 -1.0 / 5040.0,
                                                 1.0 / 362880.0,
                                                 -1.0 / 39916800.0,
                                                 1.0 / 6227020800.0,
                                                 -1.0 / 1307674368000.0,
                                                 1.0 / 355687428096000.0,
                                                 -1.0 / 121645100408832000.0 };

    /** cos(x) for x from 0 to about 2.2 pi, as -sin(pi / 2 - |x - pi|), lane by lane alike. */
    template <typename Double>
    VELMO_LANE_INLINE Double cosine (Double x) noexcept
    {
        const Double fromHalf = x - pi;
        const Double v = pi / 2.0 - (fromHalf < 0.0 ? -fromHalf : fromHalf);
        const Double v2 = v * v;
        Double s = v2 * sineTerms.back();

        for (size_t k = sineTerms.size() - 2; k > 0; --k)
            s = (s + sineTerms[k]) * v2;

        return -(v * (s + sineTerms[0]));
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
    return (1.0f - (float) cosine ((double) (twoPi * phase))) * 0.5f;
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

void GrainCloud::restart (size_t k, float spanFactor) noexcept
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
    starts[k] = wrapIntoRing ((double) writeIndex - (double) ((float) length * spanFactor)
                              - (double) ((float) (length / 4) * u2) - 8.0);
}

void GrainCloud::stepGrains (int count, float spanFactor) noexcept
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
            restart (k, spanFactor);
}

VELMO_LANE_CLONES
void GrainCloud::readGrains (float ratio, float* windows, float* samples) const noexcept
{
    const float* ring = storage.data() + guard;
    const float* taps = table->taps (0);
    std::array<std::int32_t, maxGrains> wholes, phaseIndices;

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

        const Doubles c = cosine (__builtin_convertvector(twoPi * phase, Doubles));
        store (windows + h, (1.0f - __builtin_convertvector(c, Floats)) * 0.5f);

        store (wholes.data() + h, whole);
        store (phaseIndices.data() + h, phaseIndex);
    }

    // The eight taps around each read, i - 3 .. i + 4 (the guards hold the ring's wrap), times
    // the ring: a row per grain, turned into a column per tap and summed tap after tap, as one
    // grain alone would.
    std::array<Row, maxGrains> rows;

    for (size_t k = 0; k < (size_t) maxGrains; ++k)
        rows[k] = load<Row> (ring + wholes[k] - 3) * load<Row> (taps + phaseIndices[k] * InterpolationTable::numTaps);

    const auto columns = transpose (rows);
    Row sample {};

    for (const auto& column : columns)
        sample += column;

    store (samples, sample);
}

float GrainCloud::process (float pitchRatio) noexcept
{
    const int count = activeGrains();

    if (count == 0 || table == nullptr)
        return 0.0f;

    const float ratio = playedRatio (pitchRatio);
    alignas (32) std::array<float, maxGrains> windows, samples;
    readGrains (ratio, windows.data(), samples.data());

    float sum = 0.0f, weight = 0.0f;

    for (size_t k = 0; k < (size_t) count; ++k)
    {
        sum += samples[k] * windows[k];
        weight += windows[k];
    }

    stepGrains (count, std::max (ratio, 1.0f));
    return sum / std::max (0.001f, weight);
}

void GrainCloud::advance (float pitchRatio) noexcept
{
    stepGrains (activeGrains(), std::max (playedRatio (pitchRatio), 1.0f));
}
