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
    return feltOn > 0.5f ? baseAmount + baseAmount * feltVolume * feltVolume : 0.0f;
}

double FeltFilter::cornerFor (float a) const noexcept
{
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

    if (! (a >= minimumAmount))
        return;

    if (a != designedAmount)
        design (a);

    const float keep = 1.0f - levelDrop * a;
    const int numSamples = buffer.getNumSamples();

    for (int c = 0; c < std::min (buffer.getNumChannels(), numChannels); ++c)
    {
        float* data = buffer.getWritePointer (c);
        auto& lp = lowPass[(size_t) c];
        auto& sh = shelf[(size_t) c];

        for (int s = 0; s < numSamples; ++s)
        {
            const float x = data[s];
            data[s] = x + (sh.process (lp.lowPass (x, lowPassCoefficients)) * keep - x) * a;
        }
    }
}
