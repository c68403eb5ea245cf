#include "ui/editor/V2TopStrip.h"

V2TopStrip::V2TopStrip (juce::AudioProcessorValueTreeState& tree, PresetManager& presets, juce::UndoManager* undo)
    : momentStrip (presets), masterOut (tree, undo)
{
    addAndMakeVisible (momentStrip);
    addAndMakeVisible (masterOut);
}

V2TopStrip::~V2TopStrip() = default;

void V2TopStrip::resized() {}
