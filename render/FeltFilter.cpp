/*
 * Darkens and slightly lowers the sound by mixing in a copy that has passed through a low-pass and
 * a high shelf. One amount, derived from the switch and the volume, sets the corner, the shelf,
 * the level and the mix. process() redesigns the filters only when that amount changes, and
 * prepare() must run first to give them their rate.
 */
#include "render/FeltFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float baseAmount = 0.14f;
    constexpr double topHz = 2000.0, spanHz = 1400.0, lowestHz = 200.0;
    constexpr float damping = 1.6666666f;
    constexpr double shelfHz = 3000.0;
    constexpr float shelfDbPerAmount = -8.0f;
    constexpr float flatShelfDb = 0.05f;
    constexpr float levelDrop = 0.35f;
}

void FeltFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // No amount is negative, so this forces a design on the first block that is processed.
    designedAmount = -1.0f;

    for (auto& filter : lowPass)
        filter.clear();

    for (auto& filter : shelf)
    {
        filter.designRate = sampleRate;
        filter.makePassThrough();
        filter.reset();
    }
}

float FeltFilter::amountFor (float feltOn, float feltVolume) noexcept
{
    // The volume acts by its square: 0 gives 0.14, 0.5 gives 0.175 and 1 gives 0.28.
    return feltOn > 0.5f ? baseAmount + baseAmount * feltVolume * feltVolume : 0.0f;
}

double FeltFilter::cornerFor (float a) const noexcept
{
    // An amount of 0.28 gives 2000 - 392 = 1608 Hz, unless the sample rate's limit is lower.
    return std::max (lowestHz, std::min (topHz - spanHz * a, TptFilter::maxCornerRatio * sampleRate));
}

void FeltFilter::design (float a) noexcept
{
    designedAmount = a;
    lowPassCoefficients.set (cornerFor (a), sampleRate, damping);
    const float shelfDb = shelfDbPerAmount * a;

    for (auto& filter : shelf)
    {
        if (std::abs (shelfDb) < flatShelfDb)
            filter.makePassThrough();
        else
            filter.setHighShelf (shelfDb, std::min (shelfHz, TptFilter::maxCornerRatio * sampleRate));
    }
}

void FeltFilter::process (juce::AudioBuffer<float>& buffer, float feltOn, float feltVolume) noexcept
{
    const float a = amountFor (feltOn, feltVolume);

    // Written as a negated comparison so that a NaN amount also leaves the buffer untouched.
    if (! (a >= minimumAmount))
        return;

    if (a != designedAmount)
        design (a);

    const float keep = 1.0f - levelDrop * a;
    const int numSamples = buffer.getNumSamples();

    // The filters work on copies, which stay in registers beside the samples, and go back after.
    auto lp = lowPass;
    auto sh = shelf;
    const auto coefficients = lowPassCoefficients;
    const auto felt = [&] (int c, float x) {
        // A linear mix by `a` between the dry sample and the filtered one scaled by `keep`, which
        // is 0.902 at an amount of 0.28.
        return x + (sh[(size_t) c].process (lp[(size_t) c].lowPass (x, coefficients)) * keep - x) * a;
    };

    if (buffer.getNumChannels() >= numChannels)
    {
        // A stereo pair's two recursions side by side.
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);

        for (int s = 0; s < numSamples; ++s)
        {
            left[s] = felt (0, left[s]);
            right[s] = felt (1, right[s]);
        }
    }
    else if (buffer.getNumChannels() == 1)
    {
        float* data = buffer.getWritePointer (0);

        for (int s = 0; s < numSamples; ++s)
            data[s] = felt (0, data[s]);
    }

    // Without this the next block would restart from old filter states and click.
    lowPass = lp;
    shelf = sh;
}
