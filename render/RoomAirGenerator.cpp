/*
 * Shapes white noise into a pink two-band hiss and adds it to what the buffer already holds. Call
 * prepare first: the coefficients start at 0, which keeps both bands silent. Channels share one
 * random source but keep their own filter states, so left and right differ.
 */
#include "render/RoomAirGenerator.h"

#include <algorithm>
#include <cmath>

namespace
{
    float onePole (double hz, double rate) noexcept
    {
        return (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * hz / rate));
    }
}

void RoomAirGenerator::prepare (double sampleRate, int /*maximumBlockSize*/) noexcept
{
    // A negative rate would make the coefficients negative and the smoothers grow without bound.
    const double rate = std::max (sampleRate, 8000.0);

    for (auto& channel : channels)
    {
        channel.pink.prepare (sampleRate);
        channel.low = channel.high = channel.drift = 0.0f;
    }

    lowCoefficient = onePole (90.0, rate);
    highCoefficient = onePole (7000.0, rate);
    driftCoefficient = onePole (0.06, rate);
}

float RoomAirGenerator::levelFor (bool ambientNoiseOn, float ambientNoise) noexcept
{
    const float amount = ambientNoiseOn ? ambientNoise : 0.0f;
    // Cubed for fine control near zero: 0.5 gives about 0.044, and amounts below about 0.14 fall
    // under minimumLevel.
    return amount * amount * amount * 0.354f;
}

void RoomAirGenerator::render (juce::AudioBuffer<float>& buffer, int numSamples, float level, juce::Random& random) noexcept
{
    // Written as a negation so that a NaN level also returns.
    if (! (level > minimumLevel))
        return;

    const int channelsToFill = std::min (buffer.getNumChannels(), numChannels);
    const float gain = level * 0.185f;

    for (int ch = 0; ch < channelsToFill; ++ch)
    {
        auto& state = channels[(size_t) ch];
        auto* out = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            const float white = 2.0f * random.nextFloat() - 1.0f;
            const float pink = state.pink.process (white);
            state.low += (pink - state.low) * lowCoefficient;
            state.high += (pink - state.high) * highCoefficient;

            const float wander = 2.0f * random.nextFloat() - 1.0f;
            state.drift += (wander - state.drift) * driftCoefficient;

            // The drift stays within -1..1, so the gain moves by at most 12 percent.
            out[i] += (0.85f * state.low + state.high) * gain * (1.0f + 0.12f * state.drift);
        }
    }
}
