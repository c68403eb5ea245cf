/*
 * Mixes the signal with a tanh-shaped copy whose drive is the inverse of a slow level envelope.
 * process() cuts blocks where a stretch of chunkLength samples fills up, sums the squares of the
 * input before shape() overwrites it, and at a full stretch passes the RMS to nextEnvelope(). The
 * result drives the following stretch.
 */
#include "render/WarmthSaturator.h"

#include "render/FastMath.h"
#include "render/VectorLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float jumpRatio = 4.0f; // a level this far above the envelope is taken at once
    constexpr float riseSeconds = 0.05f;
    constexpr float fallRate = 2.0f; // 1 / s
    constexpr float lowestLevel = 0.0001f;
}

void WarmthSaturator::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    envelope = 0.0f;
    chunkSum = 0.0;
    chunkSamples = chunkValues = 0;
}

float WarmthSaturator::nextEnvelope (float env, float r, float seconds) noexcept
{
    // From an envelope of 0.1, an RMS of 0.5 is taken at once, while 0.3 moves it only to about
    // 0.12 in a 256-sample stretch at 48 kHz. From 0, any sound is a jump.
    if (r > jumpRatio * env)
        env = r;
    else if (r > env)
        env += (r - env) * (1.0f - std::exp (-seconds / riseSeconds));
    else
        env += (r - env) * (1.0f - std::exp (-fallRate * seconds));

    // A NaN would otherwise stay in the envelope for good.
    return std::isfinite (env) ? env : 0.0f;
}

void WarmthSaturator::shape (float* data, int n, float drive, float dry, float wet) noexcept
{
    // Four samples at a time, each lane as the scalar shaper below gives it.
    using Quad = VectorLanes::Quad;
    int s = 0;

    for (; s + 4 <= n; s += 4)
    {
        const Quad x = VectorLanes::load<Quad> (data + s);
        VectorLanes::store (data + s, x * dry + FastMath::tanhLanes (drive * x) * wet);
    }

    for (; s < n; ++s)
        data[s] = data[s] * dry + FastMath::tanh (drive * data[s]) * wet;
}

void WarmthSaturator::process (juce::AudioBuffer<float>& buffer, float w) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int channels = std::min (buffer.getNumChannels(), numChannels);
    const float seconds = (float) (chunkLength / std::max (1.0, sampleRate));

    for (int start = 0; start < numSamples;)
    {
        const int length = std::min (numSamples - start, chunkLength - chunkSamples);

        for (int c = 0; c < channels; ++c)
        {
            const float* data = buffer.getReadPointer (c, start);

            for (int s = 0; s < length; ++s)
                chunkSum += (double) data[s] * data[s];
        }

        if (w > minimumAmount)
        {
            // The floor keeps the drive finite after silence. With w = 1 and an envelope of 0.1
            // the drive is 4.5 / 0.25 = 18.
            const float drive = (3.0f * w + 1.5f) / std::max (lowestLevel, 2.5f * envelope);
            const float dry = 1.0f - w * 0.5f;
            // Dividing by the drive gives faint samples a gain of dry + drive * wet = 1; only
            // louder ones are bent.
            const float wet = w * 0.5f / drive;

            for (int c = 0; c < channels; ++c)
                shape (buffer.getWritePointer (c, start), length, drive, dry, wet);
        }

        chunkSamples += length;
        chunkValues += length * channels;
        start += length;

        if (chunkSamples == chunkLength)
        {
            // The sum spans all channels, hence the division by values rather than samples.
            envelope = nextEnvelope (envelope, (float) std::sqrt (chunkSum / std::max (1, chunkValues)), seconds);
            chunkSum = 0.0;
            chunkSamples = chunkValues = 0;
        }
    }
}
