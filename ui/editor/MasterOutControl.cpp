#include "ui/editor/MasterOutControl.h"

MasterOutControl::MasterOutControl (juce::AudioProcessorValueTreeState& tree, juce::UndoManager* undo)
    : parameters (tree), undoManager (undo)
{
}

MasterOutControl::~MasterOutControl() = default;

void MasterOutControl::updateUndoRedoButtons() {}
