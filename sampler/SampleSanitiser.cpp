#include "sampler/SampleSanitiser.h"

#include <cmath>

bool SampleSanitiser::canDecode (const juce::AudioFormatReader& reader) noexcept
{
    const auto& format = reader.getFormatName();

    if (format != "WAV file" && format != "AIFF file")
        return true;

    const auto bits = reader.bitsPerSample;
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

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
