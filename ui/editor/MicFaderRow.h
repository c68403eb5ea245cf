#pragma once

#include "ui/foundation/ReadoutSink.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The close, overhead and room gain faders under the piano picture.
class MicFaderRow : public juce::Component
{
public:
    explicit MicFaderRow (juce::AudioProcessorValueTreeState&);
    ~MicFaderRow() override;

    // The face sets each fader's mode when a moment's layout is applied.
    void setFaderMode (int index, int mode);
    int getFaderMode (int index) const;

    ReadoutSink readoutSink;
    // The fader being dragged, else the hovered one (−1: none), and whether a drag runs.
    std::function<void (int index, bool dragging)> onActiveFaderChanged;

private:
    juce::AudioProcessorValueTreeState& parameters;
    int modes[3] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicFaderRow)
};
