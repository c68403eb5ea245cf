#pragma once

#include "core/MicrotuningManager.h"
#include "core/MidiLearnManager.h"
#include "core/MtsEspClient.h"
#include "core/PresetManager.h"
#include "render/RenderPath.h"
#include "sampler/SamplerEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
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
    // The library

    /** Message thread: points the piano at a library folder. Reads the microphone choice from the
        settings, starts loading the library in the background and makes the folder current.
        Callers that got the folder from the user or a download save it in the settings first. */
    void useLibraryFolder (const juce::File& folder);

    /** The current library folder's full path; empty while no library is present. */
    juce::String getLibraryPath() const { return libraryPath.load(); }

    /** Reads "cpuEcoMode" from the settings and sets the voice limit (32 in eco mode, else 48).
        Safe while audio runs: the audio thread reads the values at its next block or note. */
    void applyCpuEcoMode();

    /** The CPU eco mode as last applied. */
    bool isEcoMode() const noexcept { return ecoMode.load (std::memory_order_relaxed); }

    /** Samples of delay the output limiter's lookahead adds at a sample rate. */
    static int limiterLookaheadFor (double sampleRate) noexcept;

    /** Whether setStateInformation could read a block at all (the bytes, the text and its XML). */
    static bool isReadableState (const void* data, int sizeInBytes);

    //==========================================================================
    // The parameter tree and its undo history, and the on-screen keyboard's note state. They come
    // first: every member below may refer to them.
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;

private:
    double currentSampleRate = 44100.0;

    /** A text that the message thread replaces whole while other threads may read it. */
    class SharedText
    {
    public:
        juce::String load() const
        {
            const juce::SpinLock::ScopedLockType lock (mutex);
            return text;
        }

        void store (const juce::String& newText)
        {
            auto old = newText;
            {
                const juce::SpinLock::ScopedLockType lock (mutex);
                std::swap (text, old);
            }
        }

    private:
        mutable juce::SpinLock mutex;
        juce::String text;
    };

    // The current library folder; empty while no library is present
    SharedText libraryPath;

public:
    // The sampler engine, built with all three microphones; the constructor then applies the settings
    SamplerEngine sampler;


    // The moment manager, created at the end of construction, once the engine and tuning stand
    std::unique_ptr<PresetManager> presetManager;

    // MIDI learn (its 33 ms timer runs from here on), tuning, the MTS-ESP registration.
    // Destroyed in reverse: the client deregisters before the learn timer stops.
    MidiLearnManager midiLearn { parameters };
    MicrotuningManager microtuning;
    MtsEspClient mtsClient;

    /** Copies the "mtsFollow" setting (default on) into the MTS-ESP client. */
    void applyMtsFollow();

private:
    // The CPU eco mode as last applied (read by the block processing)
    std::atomic<bool> ecoMode { false };

public:
    // Meters for the interface, written once per block by the audio thread
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };
    std::atomic<float> cpuLoad { 0.0f };

    /** Render-path state, for the tests and benchmarks. */
    const OutputLimiter& getOutputLimiter() const noexcept   { return renderPath.getOutputLimiter(); }
    const MasterGainRamp& getMasterGainRamp() const noexcept { return renderPath.getMasterGainRamp(); }

private:
    // The block processing, last: it holds references to the members above and is destroyed first.
    RenderPath renderPath { { parameters, sampler, keyboardState, midiLearn, mtsClient,
                              outputPeakLeft, outputPeakRight, cpuLoad } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (VelmoProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoProcessor)
};
