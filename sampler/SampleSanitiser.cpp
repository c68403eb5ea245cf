/*
 * Replaces unusable values in freshly read float samples in place, channel by channel, and returns
 * at once for integer files.
 */
#include "sampler/SampleSanitiser.h"

#include <cmath>

void SampleSanitiser::clean (const juce::AudioFormatReader& reader, float* const* channels, int numChannels, int numFrames) noexcept
{
    if (! reader.usesFloatingPointData)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = channels[c];

        for (int i = 0; i < numFrames; ++i)
        {
            const auto v = data[i];

            // Tested first, because a NaN compares false with the limit and would slip past it;
            // 12.5 becomes 8 and -20 becomes -8.
            if (! std::isfinite (v))
                data[i] = 0.0f;
            else if (std::abs (v) > maxSampleMagnitude)
                data[i] = std::copysign (maxSampleMagnitude, v);
        }
    }
}

void SampleSanitiser::clean (const juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int numFrames) noexcept
{
    clean (reader, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), juce::jmin (numFrames, buffer.getNumSamples()));
}
