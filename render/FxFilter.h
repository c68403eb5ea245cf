#pragma once

#include "render/FxParameters.h"

#include <juce_dsp/juce_dsp.h>

/** The chain's resonant filter: a two-channel state-variable filter (low-, high- or band-pass)
    whose cutoff glides by equal ratios over 50 ms and whose resonance glides over 20 ms, with
    coefficients recomputed at most once per 16 samples while they move. At its open position
    (cutoff at the top, resonance at most 0.71) it leaves the signal untouched. */
class FxFilter
{
public:
    /** The highest cutoff, as a fraction of the sample rate: the filter's maths breaks down at
        half the rate, and a 20 kHz control exceeds that at 22.05 and 32 kHz. */
    static constexpr float maximumCutoffRatio = 0.45f;

    void prepare (double sampleRate, int maximumBlockSize);
    void reset() noexcept { filter.reset(); }

    void process (juce::AudioBuffer<float>& buffer, const FxSettings& settings) noexcept;

    float getCutoff() const noexcept { return filter.getCutoffFrequency(); }
    float getResonance() const noexcept { return filter.getResonance(); }

private:
    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> cutoffRamp { 20000.0f };
    juce::SmoothedValue<float> resonanceRamp { 0.5f };
    double sampleRate = 44100.0;
    bool needsReset = true, coefficientsDirty = true;
};
