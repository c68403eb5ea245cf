#pragma once

#include "render/PinkNoiseFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The room-air noise heard when no recorded room loop is loaded: pink noise per channel, split
    into a low band (90 Hz) and a high band (7 kHz) and mixed with a little slow drift so that it
    breathes instead of hissing evenly. Audio thread only after prepare; never allocates. */
class RoomAirGenerator
{
public:
    static constexpr int numChannels = 2;
    static constexpr float minimumLevel = 0.001f; // at or below this the fallback adds nothing

    /** Clears the states and computes the smoothing coefficients for `sampleRate`. */
    void prepare (double sampleRate, int maximumBlockSize) noexcept;

    /** Adds the noise at `level` to the first two channels of `buffer` (one for a mono buffer),
        drawing white noise from `random`. Does nothing when level <= minimumLevel. */
    void render (juce::AudioBuffer<float>& buffer, int numSamples, float level, juce::Random& random) noexcept;

    /** The fallback's level for the "ambientNoiseOn" switch and the "ambientNoise" amount. */
    static float levelFor (bool ambientNoiseOn, float ambientNoise) noexcept;

    // Exposed for the tests.
    float getLowCoefficient() const noexcept { return lowCoefficient; }
    float getHighCoefficient() const noexcept { return highCoefficient; }
    float getDriftCoefficient() const noexcept { return driftCoefficient; }

private:
    struct ChannelState
    {
        PinkNoiseFilter pink;
        float low = 0.0f, high = 0.0f, drift = 0.0f;
    };

    std::array<ChannelState, numChannels> channels;
    float lowCoefficient = 0.0f, highCoefficient = 0.0f, driftCoefficient = 0.0f;
};
