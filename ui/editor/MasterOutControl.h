#pragma once

#include "ui/foundation/ReadoutSink.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The master output: the gain fader, the stereo meter under it and the undo and redo buttons.
// The editor's status timer writes the meter's levels and holds and repaints it.
class MasterOutControl : public juce::Component
{
public:
    MasterOutControl (juce::AudioProcessorValueTreeState&, juce::UndoManager*);
    ~MasterOutControl() override;

    // Enables undo and redo exactly when the undo manager can step that way.
    void updateUndoRedoButtons();

    float levelLeft = 0.0f, levelRight = 0.0f;
    int holdLeft = 0, holdRight = 0;
    ReadoutSink readoutSink;

private:
    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager* undoManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterOutControl)
};
