/*
 * Resolves each parameter ID once, in the constructor's initialiser list, to an atomic that
 * belongs to the parameter tree; get() and isOn() then load it without a lookup. The tree must
 * therefore outlive this object, and its layout must be in place before construction.
 */
#include "render/BlockParameters.h"

BlockParameters::Value BlockParameters::lookUp (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* value = parameters.getRawParameterValue (id);
    // Every ID read here is part of the layout; a missing one is a programming error.
    jassert (value != nullptr);
    return value;
}

// Binds the constructor's argument `p`, so VELMO_LOOK_UP (attack) becomes attack
// (BlockParameters::lookUp (p, ParameterIDs::attack)). It is undefined after the constructor,
// since it means nothing where no `p` is in scope.
#define VELMO_LOOK_UP(name) VELMO_PARAMETER (p, name)

BlockParameters::BlockParameters (juce::AudioProcessorValueTreeState& p)
    : VELMO_LOOK_UP (raindropOn), VELMO_LOOK_UP (masterGain), VELMO_LOOK_UP (ambientNoise),
      VELMO_LOOK_UP (ambientNoiseOn), VELMO_LOOK_UP (movementOn), VELMO_LOOK_UP (movementVolume),
      VELMO_LOOK_UP (movementIntensity),
      VELMO_LOOK_UP (pedalBankOn), VELMO_LOOK_UP (sampleBank),
      VELMO_LOOK_UP (attack), VELMO_LOOK_UP (decay), VELMO_LOOK_UP (sustain), VELMO_LOOK_UP (release),
      VELMO_LOOK_UP (hammerNoise), VELMO_LOOK_UP (keyNoise), VELMO_LOOK_UP (keyNoiseOn),
      VELMO_LOOK_UP (dynamics), VELMO_LOOK_UP (micAlign), VELMO_LOOK_UP (feltOn), VELMO_LOOK_UP (feltVolume),
      VELMO_LOOK_UP (pedalNoise), VELMO_LOOK_UP (pedalNoiseOn), VELMO_LOOK_UP (unaCorda),
      VELMO_LOOK_UP (damperNoise), VELMO_LOOK_UP (damperNoiseOn),
      VELMO_LOOK_UP (velCurveHandleX), VELMO_LOOK_UP (velCurveHandleY), VELMO_LOOK_UP (detune),
      VELMO_LOOK_UP (stretchTuning), VELMO_LOOK_UP (color), VELMO_LOOK_UP (mpeMode),
      VELMO_LOOK_UP (micCloseGain), VELMO_LOOK_UP (micOverGain), VELMO_LOOK_UP (micRoomGain),
      VELMO_LOOK_UP (atmosLevel), VELMO_LOOK_UP (textureLevel), VELMO_LOOK_UP (textureIntensity),
      VELMO_LOOK_UP (textureAttack), VELMO_LOOK_UP (textureRelease)
{
}

#undef VELMO_LOOK_UP
