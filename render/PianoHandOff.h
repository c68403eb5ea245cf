#pragma once

#include "render/BlockParameters.h"
#include "sampler/PianoVoice.h"

#include <array>

class SamplerEngine;

/** The piano's settings handed to the synthesiser and its voices each block, before the
    synthesiser renders: bank choice, envelope, noise and colour levels, the velocity-curve and
    stretch-tuning tables (which rebuild only when their parameters move), MPE, microphone gains and the
    sample players' addresses. Audio thread; no allocation, no lock. */
namespace PianoHandOff
{
    /** Writes every setting into the engine's synthesiser and its voices and resets the players'
        start offsets, so that the synthesiser can render the block. Call it holding the
        synthesiser's lock: a library swap changes the voices under that lock. */
    void pushSettings (const BlockParameters& parameters, SamplerEngine& engine) noexcept;

    /** The voice settings of this block (rebuilding the engine's tables when their parameters
        changed since they were built). */
    PianoVoice::BlockSettings makeVoiceSettings (const BlockParameters& parameters, SamplerEngine& engine) noexcept;

    /** The voices' target microphone gains (close, overhead, room): the faders' with separate
        microphones, else the close signal alone at unity. */
    std::array<float, 3> microphoneTargets (const BlockParameters& parameters, bool separateMics) noexcept;

    /** A microphone fader in dB as a linear gain; -59.9 dB and below is silence. */
    float microphoneGain (float decibels) noexcept;

    /** The pedal-noise level for "pedalNoise" and its switch. */
    float pedalNoiseLevel (float pedalNoise, float pedalNoiseOn) noexcept;
}
