/*
 * Tracks the louder of two channels, turns it into one smoothed gain and applies that gain to
 * audio from a delay line, so the gain starts to fall before the peak comes out. prepare comes
 * first; until then process returns without touching the buffer. process does not screen out NaN
 * itself, so removeNonFinite or its counting form belongs ahead of it.
 */
#include "render/OutputLimiter.h"

#include <algorithm>
#include <cmath>

int OutputLimiter::delayLengthFor (double sampleRate) noexcept
{
    // 48000 Hz gives 139 samples; 22050 Hz would give 64 and is raised to 128.
    return std::max (128, (int) std::lround (sampleRate * 128.0 / 44100.0));
}

void OutputLimiter::prepare (double sampleRate, int /*maximumBlockSize*/)
{
    delayLength = delayLengthFor (sampleRate);
    delayLeft.assign ((size_t) delayLength, 0.0f);
    delayRight.assign ((size_t) delayLength, 0.0f);
    writeIndex = 0;
    gain = 1.0f;
    clampedSamples = 0;
    blockNonFiniteSamples = 0;
    nonFiniteSamples = 0;

    // Rates of 0 or less would make the time constants meaningless; such a rate limits instantly.
    const double rate = sampleRate > 0.0 ? sampleRate : 1.0;
    attackExponent = (float) (1.0 - std::exp (-1.0 / (rate * 0.001)));
    releaseExponent = (float) (1.0 - std::exp (-1.0 / (rate * 0.1)));
}

void OutputLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delayLength <= 0 || buffer.getNumChannels() < 1)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right != nullptr ? right[i] : l;

        const float peak = std::max (std::abs (l), std::abs (r));
        // A peak of 1.9 asks for a gain of 0.5.
        const float target = peak > ceiling ? ceiling / peak : 1.0f;

        // A falling gain uses the fast attack and a rising one the slow release; sharing one gain
        // keeps the stereo balance.
        gain += (target - gain) * (gain > target ? attackExponent : releaseExponent);
        gain = std::min (gain, 1.0f);

        // Taking the old entry before overwriting it makes the delay exactly delayLength samples.
        const float delayedLeft = delayLeft[(size_t) writeIndex];
        const float delayedRight = delayRight[(size_t) writeIndex];
        delayLeft[(size_t) writeIndex] = l;
        delayRight[(size_t) writeIndex] = r;

        if (++writeIndex >= delayLength)
            writeIndex = 0;

        const float outLeft = delayedLeft * gain;
        left[i] = std::clamp (outLeft, -1.0f, 1.0f);
        // Counts a sample when the clamp changed it, which happens when the gain had not come down
        // far enough.
        clampedSamples += left[i] != outLeft ? 1 : 0;

        if (right != nullptr)
        {
            const float outRight = delayedRight * gain;
            right[i] = std::clamp (outRight, -1.0f, 1.0f);
            clampedSamples += right[i] != outRight ? 1 : 0;
        }
    }
}

int OutputLimiter::removeNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    int replaced = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (data[i]))
            {
                data[i] = 0.0f;
                ++replaced;
            }
        }
    }

    return replaced;
}

void OutputLimiter::removeNonFiniteCounting (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Overwritten per block, while the total below adds up until the next prepare.
    blockNonFiniteSamples = removeNonFinite (buffer, numSamples);
    nonFiniteSamples += blockNonFiniteSamples;
}
