#pragma once

#include "core/ParameterIDs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** In a constructor's initialiser list: the member named after a parameter's ID, set to that
    parameter's value in `tree` (BlockParameters::lookUp), so that a misspelt or swapped name does
    not compile. Every render stage looks its parameters up this way. */
#define VELMO_PARAMETER(tree, name) name (BlockParameters::lookUp (tree, ParameterIDs::name))

/** The parameter values that the block processing reads, as pointers to the tree's atomic
    values looked up once at construction, so that no block pays for a string lookup.
    Each value is the parameter's own units: a switch 0 or 1, a choice its index. */
class BlockParameters
{
public:
    using Value = const std::atomic<float>*;

    explicit BlockParameters (juce::AudioProcessorValueTreeState& parameters);

    /** The current value of a cached parameter (relaxed: every value is independent). */
    static float get (Value value) noexcept { return value->load (std::memory_order_relaxed); }
    static bool isOn (Value value) noexcept { return get (value) > 0.5f; }

    /** The tree's value of a parameter of the layout, for stages that keep their own pointers.
        Every ID a stage reads is in the layout: a missing one is a programming error, caught by
        an assertion (and by the tests, which run with assertions live). */
    static Value lookUp (juce::AudioProcessorValueTreeState& parameters, const char* id);

    // Frame of the block
    Value raindropOn, masterGain, ambientNoise, ambientNoiseOn;
    Value movementOn, movementVolume, movementIntensity;

    // Piano hand-off, in the order it reads them
    Value pedalBankOn, sampleBank;
    Value attack, decay, sustain, release;
    Value hammerNoise, keyNoise, keyNoiseOn, dynamics, micAlign, feltOn, feltVolume;
    Value pedalNoise, pedalNoiseOn, unaCorda, damperNoise, damperNoiseOn;
    Value velCurveHandleX, velCurveHandleY, detune, stretchTuning, color, mpeMode;
    Value micCloseGain, micOverGain, micRoomGain;

    // Ambience: atmosphere bed and texture notes
    Value atmosLevel, textureLevel, textureIntensity, textureAttack, textureRelease;
};
