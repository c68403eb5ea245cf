#pragma once

#include "core/MicrotuningManager.h"
#include "core/MidiLearnManager.h"
#include "core/MtsEspClient.h"
#include "core/PresetManager.h"
#include "sampler/SamplerEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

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

public:
    // 18: the sampler engine, built with all three microphones; the constructor then applies the settings
    SamplerEngine sampler;

    // 20: the moment manager, created in construction step 11
    std::unique_ptr<PresetManager> presetManager;

    // 21-23: MIDI learn (its 33 ms timer runs from here on), tuning, the MTS-ESP registration.
    // Destroyed in reverse: the client deregisters before the learn timer stops.
    MidiLearnManager midiLearn { parameters };
    MicrotuningManager microtuning;
    MtsEspClient mtsClient;

    /** Copies the "mtsFollow" setting (default on) into the MTS-ESP client. */
    void applyMtsFollow();

private:
    // 24: scratch buffer of the MTS-ESP note filter
    juce::MidiBuffer filteredMidi;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VelmoProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoProcessor)
};
