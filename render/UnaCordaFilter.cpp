#include "render/UnaCordaFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr float bankShare = 0.35f;    // with the una corda recordings sounding
    constexpr float bankThreshold = 0.5f; // the synthesiser picks those recordings from here
    constexpr double topHz = 6500.0, spanHz = 4500.0, lowestHz = 800.0;
    constexpr float damping = 1.4144272f;
    constexpr double delaySecondsPerAmount = 0.0005;
    constexpr float doublingGain = 0.22f;
}

void UnaCordaFilter::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    // A block size of 0 counts as 1, so the ramp never divides by zero.
    stepsPerRamp = (int) std::floor (sampleRate / std::max (1, samplesPerBlock) * rampSeconds);
    current = target = step = 0.0f;
    remaining = 0;

    for (auto& filter : lowPass)
        filter.clear();

    for (auto& ring : rings)
        ring.fill (0.0f);

    ringIndex.fill (0);
}

void UnaCordaFilter::takeSoftPedal (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
    {
        const auto* bytes = event.data;

        if (event.numBytes < 3 || (bytes[0] & 0xf0) != 0xb0 || bytes[1] != softPedalController)
            continue;

        const float value = (float) bytes[2] / 127.0f;

        if (juce::approximatelyEqual (value, target))
            continue;

        target = value;

        if (stepsPerRamp < 1)
        {
            current = target;
            remaining = 0;
        }
        else
        {
            remaining = stepsPerRamp;
            step = (target - current) / (float) stepsPerRamp;
        }
    }

    if (remaining > 0)
    {
        current += step;

        if (--remaining == 0)
            current = target;
    }
}

float UnaCordaFilter::amountFor (float unaCorda, float smoothedPedal, const ColourInputs& inputs) noexcept
{
    float u = std::max (unaCorda, smoothedPedal);

    if (inputs.unaCordaBankLoaded && std::max (inputs.softPedal, inputs.unaCorda) >= bankThreshold)
        u *= bankShare;

    return u;
}

double UnaCordaFilter::cornerFor (float u) const noexcept
{
    return std::max (lowestHz, std::min (topHz - spanHz * u, TptFilter::maxCornerRatio * sampleRate));
}

int UnaCordaFilter::delayFor (float u) const noexcept
{
    return std::clamp ((int) (u * sampleRate * delaySecondsPerAmount), 0, ringLength - 1);
}

void UnaCordaFilter::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float unaCorda,
                              const ColourInputs& inputs) noexcept
{
    takeSoftPedal (midi);

    const float u = amountFor (unaCorda, current, inputs);

    if (! (u > minimumAmount))
        return;

    TptFilter::Coefficients coefficients;
    coefficients.set (cornerFor (u), sampleRate, damping);
    const int delay = delayFor (u);
    const int numSamples = buffer.getNumSamples();
    const float doubling = doublingGain * u;
    const float level = 1.0f - 0.3f * u;

    for (int c = 0; c < std::min (buffer.getNumChannels(), numChannels); ++c)
    {
        float* data = buffer.getWritePointer (c);
        auto& filter = lowPass[(size_t) c];
        auto& ring = rings[(size_t) c];
        int index = ringIndex[(size_t) c];

        for (int s = 0; s < numSamples; ++s)
        {
            const float x = data[s];
            const float l = filter.lowPass (x, coefficients);
            ring[(size_t) index] = x;
            const float q = ring[(size_t) ((index - delay) & (ringLength - 1))];
            index = (index + 1) & (ringLength - 1);
            const float y = ((doubling * q + l) * 0.6666667f + x * 0.3f * 0.33333334f) * level;
            data[s] = x + (y - x) * u;
        }

        ringIndex[(size_t) c] = index;
    }
}
