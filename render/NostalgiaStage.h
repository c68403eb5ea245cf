#pragma once

#include "render/BlockParameters.h"
#include "render/PinkNoiseFilter.h"
#include "sampler/VoiceBiquad.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

/** "nostalgiaMacro" ages the whole mix like a worn tape, all from one knob: the top closes in, the
    signal saturates, the lows thin out, the pitch wavers (wow at 0.5 Hz, flutter at 5.5 Hz) and a
    little pink hiss rises. Runs after the textures and before the finishing chain, in place on the
    first two channels. Below 0.001 nothing is touched and every state freezes. Audio thread after
    prepare; never allocates. */
class NostalgiaStage
{
public:
    static constexpr int numChannels = 2;
    static constexpr float minimumAmount = 0.001f;
    static constexpr std::array<uint32_t, numChannels> hissSeeds { 19088743u, 144358623u };

    explicit NostalgiaStage (juce::AudioProcessorValueTreeState& parameters);

    /** Sizes the wow rings, seeds the hiss generators and clears every state. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** One block at the current "nostalgiaMacro". */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** The same at macro value `amount`. */
    void process (juce::AudioBuffer<float>& buffer, float amount) noexcept;

    /** What the macro sets for a block. */
    struct Amounts
    {
        float drive = 0.0f, lowCut = 0.0f, lowCutHz = 20.0f, wowDepth = 0.0f, hiss = 0.0f, gain = 1.0f;
    };

    Amounts amountsFor (float amount) const noexcept;

    /** The top shelf's corner (Hz) at macro value `amount`, kept below the Nyquist frequency. */
    double shelfCornerFor (float amount) const noexcept;

    // For the tests
    float getWowEnable() const noexcept { return wowEnable; }
    int getRingLength() const noexcept { return (int) channels[0].ring.size(); }

private:
    /** One sample of the wow's fade in or out and of its two sines; returns the read offset in
        samples (0 while the wow is off). */
    forcedinline float stepWow (float wowTarget, float wowDepth, float slowStep, float fastStep) noexcept;

    /** The ring read at `position` (wrapped into the ring), interpolated linearly. */
    static forcedinline float readRing (const float* ring, int ringLength, float position) noexcept;

    struct Channel
    {
        VoiceBiquad shelf, lowCut;
        std::vector<float> ring;
        std::mt19937 generator;
        PinkNoiseFilter pink;
    };

    void design (float amount) noexcept;
    float nextPink (Channel& channel) noexcept;

    BlockParameters::Value macro;
    std::array<Channel, numChannels> channels;
    double sampleRate = 44100.0;
    float designedAmount = -1.0f;
    int writeIndex = 0;
    float slowPhase = 0.0f, fastPhase = 0.0f, wowEnable = 0.0f;
    float enableCoefficient = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (NostalgiaStage)
};
