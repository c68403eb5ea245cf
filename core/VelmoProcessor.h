#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in processor: owner of every model object for the whole run. */
class VelmoProcessor : public juce::AudioProcessor
{
public:
    VelmoProcessor();
    ~VelmoProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==========================================================================
    const juce::String getName() const override { return "Velmo"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 10.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return true; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The sample rate of the last preparation (44100 until prepared). */
    double getCurrentSampleRate() const noexcept { return currentSampleRate; }

    //==========================================================================
    // 1-3
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;

private:
    // 4: render state
    double currentSampleRate = 44100.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VelmoProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoProcessor)
};
