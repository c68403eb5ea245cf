#pragma once

#include "render/FxParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The chain's compressor: a mean-square detector over both channels, a 6 dB soft knee, make-up
    gain only for thresholds below -6 dB, and a ramped mix. Audio thread only after prepare. */
class FxCompressor
{
public:
    void prepare (double sampleRate, int maximumBlockSize) noexcept;
    void reset() noexcept { envelope = 0.0f; }

    /** Compresses the first one or two channels of `buffer` in place; does nothing while the
        switch is off. */
    void process (juce::AudioBuffer<float>& buffer, const FxSettings& settings) noexcept;

    /** Gain reduction in dB for a level `overDb` above the threshold, for a slope 1 - 1 / ratio. */
    static float gainReductionDb (float overDb, float slope) noexcept;

    float getEnvelope() const noexcept { return envelope; }

private:
    double sampleRate = 44100.0;
    float envelope = 0.0f;
    juce::SmoothedValue<float> mixRamp { 0.0f }, makeupRamp { 1.0f };
};
