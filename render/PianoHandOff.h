#pragma once

#include "render/BlockParameters.h"
#include "sampler/PianoVoice.h"

#include <array>

class SamplerEngine;

/** The piano's settings handed to the synthesiser and its voices each block, before the
    synthesiser renders: bank choice, envelope, noise and colour levels, the velocity-curve and
    stretch-tuning tables (rebuilt only when their parameters move), MPE, microphone gains and the
    sample players' addresses. Audio thread; no allocation, no lock. */
namespace PianoHandOff
{
    using Table = std::array<float, 128>;

    /** Writes every setting into the engine's synthesiser and its voices and resets the players'
        start offsets, so that the synthesiser can render the block. Call it holding the
        synthesiser's lock: a library swap changes the voices under that lock. */
    void pushSettings (const BlockParameters& parameters, SamplerEngine& engine) noexcept;

    /** The voice settings of this block (rebuilding the engine's tables when their parameters
        changed since they were built). */
    PianoVoice::BlockSettings makeVoiceSettings (const BlockParameters& parameters, SamplerEngine& engine) noexcept;

    /** Velocity response: entry v is the height at x = v / 127 of the quadratic Bezier curve from
        (0, 0) to (1, 1) with its handle at (hx, hy). A handle on the diagonal is linear. */
    void buildVelocityCurve (Table& table, float handleX, float handleY) noexcept;

    /** Stretch tuning in cents: ((m - 57) / 70)^3 * 25 * amount; note 57 stays put. */
    void buildStretchTable (Table& table, float amount) noexcept;

    /** A microphone fader in dB as a linear gain; -59.9 dB and below is silence. */
    float microphoneGain (float decibels) noexcept;

    /** The pedal-noise level for "pedalNoise" and its switch. */
    float pedalNoiseLevel (float pedalNoise, float pedalNoiseOn) noexcept;
}
