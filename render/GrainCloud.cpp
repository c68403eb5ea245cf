#include "render/GrainCloud.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float unitScale = 4.656613e-10f; // 1 / 2^31
    constexpr std::uint32_t lcgMultiplier = 1664525u, lcgIncrement = 1013904223u;
    // Two steps of the generator above at once.
    constexpr std::uint32_t doubleStepMultiplier = 389569705u, doubleStepIncrement = 1196435762u;
    constexpr double ringLength = GrainCloud::ringSize;

    double wrapIntoRing (double position) noexcept
    {
        const double cycles = position / ringLength;
        double wrapped = (cycles - std::trunc (cycles)) * ringLength;

        if (wrapped < 0.0)
            wrapped += ringLength;

        return wrapped;
    }
}

GrainCloud::GrainCloud() : ring ((size_t) ringSize, 0.0f)
{
}

void GrainCloud::prepare (std::uint32_t newSeed, const InterpolationTable& interpolation) noexcept
{
    seed = newSeed;
    table = &interpolation;
    reset();
}

void GrainCloud::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;

    for (size_t k = 0; k < grains.size(); ++k)
        grains[k] = { 0.0, (float) k / (float) maxGrains, newGrainLength };

    randomState = seed;
}

int GrainCloud::activeGrains() const noexcept
{
    return std::clamp (grainCount.load (std::memory_order_relaxed), 0, maxGrains);
}

void GrainCloud::step (Grain& grain, float spanFactor) noexcept
{
    grain.phase += 1.0f / (float) grain.length;

    if (grain.phase < 1.0f)
        return;

    // The phase jitter peeks at the generator's next value without taking it.
    const auto peek = randomState * lcgMultiplier + lcgIncrement;
    const float u1 = (float) (peek & 0x7fffffffu) * unitScale;
    grain.phase = grain.phase - 1.0f + (u1 - 0.5f) * 0.1f;

    if (grain.phase < 0.0f)
        grain.phase += 1.0f;

    randomState = randomState * doubleStepMultiplier + doubleStepIncrement;
    const int length = newGrainLength;
    grain.length = length;
    const float u2 = (float) (randomState & 0x7fffffffu) * unitScale;
    grain.start = wrapIntoRing ((double) writeIndex - (double) ((float) length * spanFactor)
                                - (double) ((float) (length / 4) * u2) - 8.0);
}

float GrainCloud::process (float pitchRatio) noexcept
{
    const int count = activeGrains();

    if (count == 0 || table == nullptr)
        return 0.0f;

    const float ratio = std::max (0.1f, pitchRatio);
    const float spanFactor = std::max (ratio, 1.0f);
    float sum = 0.0f, weight = 0.0f;

    for (int k = 0; k < count; ++k)
    {
        auto& grain = grains[(size_t) k];
        const float window = (1.0f - std::cos (twoPi * grain.phase)) * 0.5f;
        const float along = reverse ? 1.0f - grain.phase : grain.phase;
        const double position = wrapIntoRing ((double) ((float) grain.length * ratio * along) + grain.start);

        const auto whole = (int) position;
        const auto fraction = (float) (position - whole);
        const int q = std::min ((int) (fraction * (float) InterpolationTable::numPhases), InterpolationTable::numPhases - 1);
        const float* taps = table->taps (q);
        float sample = 0.0f;

        for (int j = 0; j < InterpolationTable::numTaps; ++j)
            sample += ring[(size_t) ((whole - 3 + j) & ringMask)] * taps[j];

        step (grain, spanFactor);
        sum += sample * window;
        weight += window;
    }

    return sum / std::max (0.001f, weight);
}

void GrainCloud::advance (float pitchRatio) noexcept
{
    const float spanFactor = std::max (std::max (0.1f, pitchRatio), 1.0f);
    const int count = activeGrains();

    for (int k = 0; k < count; ++k)
        step (grains[(size_t) k], spanFactor);
}
