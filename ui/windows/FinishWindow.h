#pragma once

#include "ui/windows/V2Window.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The finish door: the finishing chain's effect rows.
class FinishWindow : public V2Window
{
public:
    explicit FinishWindow (juce::AudioProcessorValueTreeState&);
    ~FinishWindow() override;

private:
    juce::AudioProcessorValueTreeState& parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FinishWindow)
};
