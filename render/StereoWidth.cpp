/*
 * Splits stereo into mid and side, scales the side and subtracts its low-passed part, leaving the
 * bass equal in both channels. The low-pass state carries over between blocks, so they join
 * without a jump; prepare clears it.
 */
#include "render/StereoWidth.h"

#include <cmath>
#include <numbers>

void StereoWidth::prepare (double sampleRate, int /*maximumBlockSize*/) noexcept
{
    sideCoefficient = (float) (1.0 - std::exp (-2.0 * std::numbers::pi * 200.0 / sampleRate));
    sideLow = 0.0f;
}

void StereoWidth::process (juce::AudioBuffer<float>& buffer, float control) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    // A control of 0.5 gives width 1; from 0.75 up it stays at 1.5.
    const float width = std::min (maximumWidth, 2.0f * control);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    float s = sideLow;

    for (int i = 0, n = buffer.getNumSamples(); i < n; ++i)
    {
        const float side = (left[i] - right[i]) * 0.5f * width;
        s += (side - s) * sideCoefficient;
        const float mid = (left[i] + right[i]) * 0.5f;
        left[i] = mid + (side - s);
        right[i] = mid - (side - s);
    }

    sideLow = s;
}
