#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A processor that holds only a parameter tree with its undo manager, so that the tests, the
// gallery and the benchmarks bind controls to parameters without the rest of the instrument.
class ParameterTreeHost : public juce::AudioProcessor
{
public:
    explicit ParameterTreeHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : parameters (*this, &undoManager, "Parameters", std::move (layout))
    {
    }

    const juce::String getName() const override { return "ParameterTreeHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Sets a parameter from its normalised value, telling the host.
    void setNormalised (const juce::String& id, float normalised) { parameters.getParameter (id)->setValueNotifyingHost (normalised); }

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
};
