#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The master gain: the "masterGain" control in dB plus a fixed 15 dB of make-up, ramped
    linearly over 20 ms whenever the control moves so that changes never click. Audio thread
    only after prepare. */
class MasterGainRamp
{
public:
    static constexpr double rampSeconds = 0.02;
    static constexpr float makeUpDb = 15.0f;

    /** Sets the ramp length for `sampleRate` and lands the gain on its current target. */
    void prepare (double sampleRate, int maximumBlockSize) noexcept;

    /** Multiplies the first two channels of `buffer` by the ramped gain for `masterGainDb`. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples, float masterGainDb) noexcept;

    /** The linear gain for a control value in dB (0 at or below -115 dB). */
    static float targetFor (float masterGainDb) noexcept;

    float getCurrentValue() const noexcept { return ramp.getCurrentValue(); }
    float getTargetValue() const noexcept { return ramp.getTargetValue(); }
    int getRampLength() const noexcept { return rampLength; }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> ramp { targetFor (0.0f) };
    int rampLength = 0;
};
