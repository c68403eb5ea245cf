#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A first-order DC blocker (about 20 Hz) on the first one or two channels. */
class DcBlocker
{
public:
    void prepare (double sampleRate, int maximumBlockSize) noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    float getCoefficient() const noexcept { return coefficient; }

private:
    float coefficient = 0.0f;
    float lastInput[2] {}, lastOutput[2] {};
};
