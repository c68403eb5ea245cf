#pragma once

#include "render/BlockParameters.h"
#include "sampler/SamplerEngine.h"

/** The piano's values of one block, translated from the block's parameter values for the engine:
    bank choice, envelope, noise and colour levels, the velocity curve's handle and the stretch,
    MPE, microphone gains and the movement loops. Audio thread; no allocation, no lock. */
namespace PianoHandOff
{
    /** The piano's values for this block. */
    SamplerEngine::PianoBlock pianoBlock (const BlockParameters& parameters) noexcept;

    /** A microphone fader in dB as a linear gain; -59.9 dB and below is silence. */
    float microphoneGain (float decibels) noexcept;

    /** The pedal-noise level for "pedalNoise" and its switch. */
    float pedalNoiseLevel (float pedalNoise, float pedalNoiseOn) noexcept;
}
