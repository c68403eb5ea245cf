#pragma once

#include "render/TptFilter.h"
#include "sampler/VoiceBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The felt colour: while "feltOn", a low-pass and a 3 kHz shelf soften the piano as if felt lay
    between hammers and strings, the more so the higher "feltVolume". Audio thread after prepare;
    never allocates. */
class FeltFilter
{
public:
    static constexpr int numChannels = 2;
    static constexpr float minimumAmount = 0.001f;

    void prepare (double sampleRate);

    /** Processes the first two channels of `buffer` in place. */
    void process (juce::AudioBuffer<float>& buffer, float feltOn, float feltVolume) noexcept;

    /** The felt amount: 0.14 + 0.14 feltVolume^2 while on, else 0. */
    static float amountFor (float feltOn, float feltVolume) noexcept;

    /** The low-pass corner (Hz) at amount `a`. */
    double cornerFor (float a) const noexcept;

private:
    void design (float a) noexcept;

    double sampleRate = 44100.0;
    float designedAmount = -1.0f;
    TptFilter::Coefficients lowPassCoefficients;
    std::array<TptFilter, numChannels> lowPass;
    std::array<VoiceBiquad, numChannels> shelf;
};
