#pragma once

#include "render/SineTable.h"

#include <cstdint>
#include <vector>

/** A modulated all-pass diffuser: a ring read behind the write index at a base delay scaled by a
    size factor, moved by a sine LFO blended with slow smoothed noise, interpolated with a
    Catmull-Rom spline. With gain g the output is y - g x and the ring takes x + g * output. */
class ModulatedDelayLine
{
public:
    struct Setup
    {
        int baseDelay = 1;      // samples
        float initialPhase = 0; // LFO phase, 0..1
        float lfoRateHz = 1;    // at rate multiplier 1
        float excursion = 4;    // samples of modulation at depth 1
        int ringLength = 44;    // samples
        std::uint32_t seed = 0; // noise generator's starting state
    };

    /** Sizes the ring (allocates only when the length changes) and resets. */
    void prepare (const Setup& setup, double sampleRate, const SineTable& sineTable);

    /** Clears the ring and the modulation back to their prepared starting state. */
    void reset() noexcept;

    /** One sample through the line. */
    float process (float x, float g, float sizeFactor, float rateMultiplier, float depth) noexcept;

    int getLength() const noexcept { return length; }

    /** The delay in samples that a size factor and depth give, before modulation. */
    float delayFor (float sizeFactor, float depth) const noexcept;

    /** The modulation's blend: this much of the sine LFO, the rest of the smoothed noise. */
    static constexpr float sineShare = 0.92f, noiseShare = 0.08f;

    /** The LFO's phase increment per sample at rate multiplier 1. */
    static float incrementFor (float lfoRateHz, double sampleRate) noexcept;

    /** The noise's one-pole smoothing coefficient. */
    static float noiseSmoothingAt (double sampleRate) noexcept;

private:
    std::vector<float> ring;
    int writeIndex = 0;
    int length = 0;
    int baseDelay = 1;
    float phase = 0.0f, increment = 0.0f;
    float excursion = 4.0f;
    float noise = 0.0f, noiseSmoothing = 0.0f;
    std::uint32_t randomState = 0;

    const SineTable* sine = nullptr;
    float initialPhase = 0.0f;
    std::uint32_t seed = 0;
};
