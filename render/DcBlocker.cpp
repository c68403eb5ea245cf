/*
 * Removes a signal's constant part with the recurrence y = x - x1 + coefficient * y1, carrying
 * each channel's last input and output across blocks.
 */
#include "render/DcBlocker.h"

#include <numbers>

void DcBlocker::prepare (double sampleRate, int /*maximumBlockSize*/) noexcept
{
    // The feedback stays just below 1: at 48000 Hz it is about 0.99738.
    coefficient = (float) (1.0 - 2.0 * std::numbers::pi * 20.0 / sampleRate);
    lastInput[0] = lastInput[1] = lastOutput[0] = lastOutput[1] = 0.0f;
}

void DcBlocker::process (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        float x1 = lastInput[c], y1 = lastOutput[c];

        for (int i = 0, n = buffer.getNumSamples(); i < n; ++i)
        {
            const float x = data[i];
            y1 = x - x1 + coefficient * y1;
            x1 = x;
            data[i] = y1;
        }

        lastInput[c] = x1;
        lastOutput[c] = y1;
    }
}
