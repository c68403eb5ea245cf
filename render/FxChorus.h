#pragma once

#include "render/FxParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The chain's four-voice chorus over one mono line of 8192 samples, each voice with its own
    LFO rate, depth and pan and a 9 kHz low-pass. At full mix it gives half dry, half chorus. */
class FxChorus
{
public:
    static constexpr int lineLength = 8192; // a power of two at every rate: reads wrap with a mask

    void prepare (double sampleRate, int maximumBlockSize);

    /** Empties the line; the stage is skipped until the next preparation sizes it again. */
    void release() noexcept;

    void process (juce::AudioBuffer<float>& buffer, const FxSettings& settings) noexcept;

    bool isActive() const noexcept { return active; }

private:
    /** True while the mix is silent (the line emptied when it fell silent); else marks the
        chorus at work. */
    bool restWhileSilent() noexcept;

    struct Voice
    {
        float phase, rateFactor, depth, pan, state, leftGain, rightGain;
    };

    double sampleRate = 44100.0;
    std::vector<float> line;
    int writeIndex = 0;
    std::array<Voice, 4> voices {};
    juce::SmoothedValue<float> mixRamp { 0.0f };
    bool active = false;
};
