/*
 * Turns the dB control into a linear gain and multiplies the buffer by it, with one ramp value per
 * frame so that both channels stay matched.
 */
#include "render/MasterGainRamp.h"

#include <cmath>

void MasterGainRamp::prepare (double sampleRate, int /*maximumBlockSize*/) noexcept
{
    // Rounded down to whole samples: 44100 gives 882.
    rampLength = (int) std::floor (sampleRate * rampSeconds);
    const float target = ramp.getTargetValue();
    ramp.reset (std::max (0, rampLength));
    ramp.setCurrentAndTargetValue (target);
}

float MasterGainRamp::targetFor (float masterGainDb) noexcept
{
    const float db = masterGainDb + makeUpDb;
    // A control of 0 dB gives 10^0.75, about 5.62.
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

void MasterGainRamp::process (juce::AudioBuffer<float>& buffer, int numSamples, float masterGainDb) noexcept
{
    const float target = targetFor (masterGainDb);

    // A new target in mid-ramp starts another full-length ramp from the gain reached so far.
    if (! juce::approximatelyEqual (target, ramp.getTargetValue()))
        ramp.setTargetValue (target);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    if (! ramp.isSmoothing())
    {
        const float gain = ramp.getCurrentValue();
        juce::FloatVectorOperations::multiply (left, gain, numSamples);

        if (right != nullptr)
            juce::FloatVectorOperations::multiply (right, gain, numSamples);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const float gain = ramp.getNextValue();
        left[i] *= gain;

        if (right != nullptr)
            right[i] *= gain;
    }
}
