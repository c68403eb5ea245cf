#pragma once

#include "ui/foundation/ReadoutSink.h"

#include <juce_audio_processors/juce_audio_processors.h>

// One knob for the three noise layers (vinyl, tape, room), with arrows that choose the layer.
class NoiseMacroKnob : public juce::Component
{
public:
    explicit NoiseMacroKnob (juce::AudioProcessorValueTreeState&);
    ~NoiseMacroKnob() override;

    void setReadoutSink (ReadoutSink);

private:
    juce::AudioProcessorValueTreeState& parameters;
    ReadoutSink readoutSink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseMacroKnob)
};
