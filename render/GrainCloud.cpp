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
    using VectorLanes::columns;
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

        // The eight taps around each read, i - 3 .. i + 4 (the guards hold the ring's wrap), four
        // at a time turned from rows into columns, summed tap after tap as one grain alone would.
        std::array<const float*, width> x, t;

        for (size_t k = 0; k < width; ++k)
        {
            x[k] = ring + whole[k] - 3;
            t[k] = taps + phaseIndex[k] * InterpolationTable::numTaps;
        }

        Floats sample {};

        for (size_t j = 0; j < (size_t) InterpolationTable::numTaps; j += width)
        {
            const auto ringColumns = columns (load<Floats> (x[0] + j), load<Floats> (x[1] + j), load<Floats> (x[2] + j), load<Floats> (x[3] + j));
            const auto tapColumns = columns (load<Floats> (t[0] + j), load<Floats> (t[1] + j), load<Floats> (t[2] + j), load<Floats> (t[3] + j));

            for (size_t q = 0; q < width; ++q)
                sample += ringColumns[q] * tapColumns[q];
        }

        store (samples + h, sample);
    }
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
