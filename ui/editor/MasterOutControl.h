#pragma once

#include "ui/editor/IconButton.h"
#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/ReadoutSink.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The master output: the gain fader, the stereo meter under it and the undo and redo buttons.
// The editor's status timer writes the meter's levels and holds and repaints it.
class MasterOutControl : public juce::Component, public HitAreaSource
{
public:
    MasterOutControl (juce::AudioProcessorValueTreeState&, juce::UndoManager*);
    ~MasterOutControl() override;

    // Enables undo and redo exactly when the undo manager can step that way; a button's state is
    // set only when it changes.
    void updateUndoRedoButtons();

    // Reports the fader's value to the readout sink (label "out").
    void sendReadout (bool active);

    // "fader", "meter", "undo" and "redo".
    std::vector<Area> hitAreas() const override;

    juce::Rectangle<float> getMeterArea() const noexcept { return meterArea; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    float levelLeft = 0.0f, levelRight = 0.0f;
    int holdLeft = 0, holdRight = 0;
    ReadoutSink readoutSink;

private:
    void clearReadout();
    bool pointerOverFader() const;
    void paintChannel (juce::Graphics&, int band, float level, float rowOffset) const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::UndoManager* undoManager;

public:
    juce::Slider fader;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gainAttachment; // null without "masterGain"

public:
    std::unique_ptr<IconButton> undoButton;
    std::unique_ptr<IconButton> redoButton;

private:
    juce::Rectangle<float> meterArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterOutControl)
};
