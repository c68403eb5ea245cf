#pragma once

#include "ui/windows/V2Window.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The workbench door: the instrument itself (tones, noises, felt, the pianist's movement).
class WorkbenchWindow : public V2Window
{
public:
    explicit WorkbenchWindow (juce::AudioProcessorValueTreeState&);
    ~WorkbenchWindow() override;

private:
    juce::AudioProcessorValueTreeState& parameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkbenchWindow)
};
