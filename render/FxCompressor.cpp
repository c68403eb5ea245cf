/*
 * Follows the mean power of the channels with one envelope, turns its excess over the threshold
 * into a gain and applies the same gain to left and right, which keeps the stereo balance.
 * gainReductionDb is the static curve; process adds attack, release, make-up and mix. The envelope
 * lasts from block to block.
 */
#include "render/FxCompressor.h"

#include "render/FxRamp.h"

#include <cmath>

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr float kneeDb = 6.0f;
    constexpr float makeupFromDb = -6.0f; // thresholds at or above this get no make-up
}

void FxCompressor::prepare (double newSampleRate, int /*maximumBlockSize*/) noexcept
{
    sampleRate = newSampleRate;
    envelope = 0.0f;
    FxRamp::prepare (mixRamp, sampleRate, rampSeconds, 0.0f);
    FxRamp::prepare (makeupRamp, sampleRate, rampSeconds, 1.0f);
}

float FxCompressor::gainReductionDb (float overDb, float slope) noexcept
{
    const float halfKnee = kneeDb * 0.5f;

    if (overDb <= -halfKnee || slope <= 0.0f)
        return 0.0f;

    if (overDb >= halfKnee)
        return overDb * slope;

    // The quadratic meets both straight parts: with slope 0.75, an excess of 0 dB gives 0.75 * 9 /
    // 12 = 0.56 dB, and 3 dB gives 2.25 dB, just as overDb * slope does.
    const float into = overDb + halfKnee;
    return slope * into * into / (2.0f * kneeDb);
}

void FxCompressor::process (juce::AudioBuffer<float>& buffer, const FxSettings& s) noexcept
{
    if (! FxSettings::isOn (s.compOn))
        return;

    FxRamp::setTarget (mixRamp, s.compMix);

    if (s.compMix < 0.001f && ! mixRamp.isSmoothing())
    {
        envelope = 0.0f; // a later mix starts its detection from silence
        return;
    }

    const float thresholdDb = s.compThreshold;
    // The envelope holds power, so the threshold is squared too: -20 dB is 0.1 in amplitude and
    // 0.01 in power.
    const float thresholdPower = thresholdDb <= -100.0f ? 0.0f : std::pow (std::pow (10.0f, thresholdDb / 20.0f), 2.0f);
    const float thresholdLevelDb = 10.0f * std::log10 (thresholdPower);
    const float slope = 1.0f - 1.0f / s.compRatio;

    // Half the reduction a 0 dB level would get, counted from -6 dB: threshold -20 and ratio 4
    // give 14 * 0.75 * 0.5 = 5.25 dB.
    const float makeupDb = std::max (0.0f, makeupFromDb - thresholdDb) * slope * 0.5f;
    FxRamp::setTarget (makeupRamp, std::pow (10.0f, makeupDb / 20.0f));

    // After this time 37 % of a step remains. A time of 0 gives a coefficient of 0, and the
    // envelope jumps.
    const float attack = std::exp (-1.0f / (float) (s.compAttack * sampleRate * 0.001));
    const float release = std::exp (-1.0f / (float) (s.compRelease * sampleRate * 0.001));

    const int n = buffer.getNumSamples();
    const bool stereo = buffer.getNumChannels() > 1;
    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        const float l = left[i];
        const float r = stereo ? right[i] : l;
        const float power = stereo ? (l * l + r * r) * 0.5f : l * l;

        const float k = power > envelope ? attack : release;
        envelope += (power - envelope) * (1.0f - k);

        // The floor keeps log10 away from 0 in silence.
        const float reductionDb = envelope > 1.0e-12f
                                      ? gainReductionDb (10.0f * std::log10 (envelope) - thresholdLevelDb, slope)
                                      : 0.0f;
        const float gain = reductionDb >= 100.0f ? 0.0f : std::pow (10.0f, -reductionDb / 20.0f);

        const float m = mixRamp.getNextValue();
        const float g = makeupRamp.getNextValue();
        const float wet = gain * g * m;

        left[i] = l * (1.0f - m) + l * wet;

        if (stereo)
            right[i] = r * (1.0f - m) + r * wet;
    }
}
