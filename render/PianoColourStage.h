#pragma once

#include "render/BlockParameters.h"
#include "render/FeltFilter.h"
#include "render/MicPositionFilter.h"
#include "render/SympatheticResonator.h"
#include "render/ToneLidFilter.h"
#include "render/UnaCordaFilter.h"
#include "render/WarmthSaturator.h"
#include "sampler/ColourInputs.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The piano's colour, after the voices, the sample players and the movement loops: microphone
    position, sympathetic resonance, una corda, tone and lid, felt and warmth, always in this order,
    in place on the first two channels. Parameters are read once per block through pointers looked
    up at construction. Audio thread after prepare; never allocates. */
class PianoColourStage
{
public:
    explicit PianoColourStage (juce::AudioProcessorValueTreeState& parameters);

    /** Sizes every ring for the rate and clears every state. Not while a block runs. */
    void prepare (double sampleRate, int samplesPerBlock);

    /** The six steps over this block. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const ColourInputs& inputs) noexcept;

    /** Eco mode (any thread): the resonance drops its partials and octave strings from the next block on. */
    void setEcoMode (bool eco) noexcept { sympathetic.setEcoMode (eco); }

    MicPositionFilter micPosition;
    SympatheticResonator sympathetic;
    UnaCordaFilter unaCorda;
    ToneLidFilter toneLid;
    FeltFilter felt;
    WarmthSaturator warmth;

private:
    using Value = BlockParameters::Value;
    Value micPositionValue, sympatheticAmount, unaCordaValue, tone, lidPosition, feltOn, feltVolume, warmthMacro;

    JUCE_DECLARE_NON_COPYABLE (PianoColourStage)
};
