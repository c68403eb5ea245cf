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
    // The noise name's opacity at rest.
    void setNameAlpha (float);
    float getNameAlpha() const { return nameAlpha; }

private:
    juce::AudioProcessorValueTreeState& parameters;
    ReadoutSink readoutSink;
    float nameAlpha = 0.28f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseMacroKnob)
};
