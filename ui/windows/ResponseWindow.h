#pragma once

#include "ui/windows/V2Window.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MicrotuningManager;

// The response door: the envelope and velocity curves, the voice's rows and the tuning.
class ResponseWindow : public V2Window
{
public:
    ResponseWindow (juce::AudioProcessorValueTreeState&, MicrotuningManager&);
    ~ResponseWindow() override;

    // Shows the tuning manager's temperament and root in their steppers (the editor's timer calls it).
    void refreshSteppers();

private:
    juce::AudioProcessorValueTreeState& parameters;
    MicrotuningManager& tuning;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponseWindow)
};
