#pragma once

#include "core/MidiControllers.h"
#include "render/TptFilter.h"
#include "sampler/ColourInputs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The una corda colour: a softer, duller, slightly doubled tone that follows "unaCorda" and the
    soft pedal (controller 67 on any channel, ramped over 20 ms from the message's sample, whatever
    the block size). With the
    una corda recordings loaded and the pedal down, the recordings carry most of the colour, so the
    filter works at 35 % of its amount. Audio thread after prepare; never allocates. */
class UnaCordaFilter
{
public:
    static constexpr int numChannels = 2;
    static constexpr int ringLength = 64;
    static constexpr int softPedalController = MidiControllers::soft;
    static constexpr float minimumAmount = 0.001f;
    static constexpr int rampChunk = 16;

    /** Sets the soft pedal's ramp length for the rate and clears every state. */
    void prepare (double sampleRate);

    /** Colours the first two channels of `buffer` in place, following this block's soft-pedal
        messages from their samples on. While the pedal ramps, the colour is renewed every
        `rampChunk` samples. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float unaCorda,
                  const ColourInputs& inputs) noexcept;

    /** The colour amount for the parameter, the smoothed pedal and the synthesiser's state. */
    static float amountFor (float unaCorda, float smoothedPedal, const ColourInputs& inputs) noexcept;

    /** The low-pass corner (Hz) and the doubling delay (samples) at amount `u`. */
    double cornerFor (float u) const noexcept;
    int delayFor (float u) const noexcept;

    // For the tests
    float getSmoothedPedal() const noexcept { return current; }

private:
    void takeSoftPedal (const juce::MidiMessageMetadata& event) noexcept;
    void advancePedal (int numSamples) noexcept;
    void colour (juce::AudioBuffer<float>& buffer, int start, int numSamples, float u) noexcept;

    // The soft-pedal smoother: a linear ramp of rampSamples, advanced sample by sample
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int remaining = 0, rampSamples = 1;

    double sampleRate = 44100.0;
    std::array<TptFilter, numChannels> lowPass;
    std::array<std::array<float, ringLength>, numChannels> rings {};
    std::array<int, numChannels> ringIndex {};
};
