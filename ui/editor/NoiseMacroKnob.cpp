#include "ui/editor/NoiseMacroKnob.h"

NoiseMacroKnob::NoiseMacroKnob (juce::AudioProcessorValueTreeState& tree) : parameters (tree) {}

NoiseMacroKnob::~NoiseMacroKnob() = default;

void NoiseMacroKnob::setReadoutSink (ReadoutSink sink)
{
    readoutSink = std::move (sink);
}

void NoiseMacroKnob::setNameAlpha (float alpha)
{
    nameAlpha = alpha;
}
