#pragma once

#include "core/MicrotuningManager.h"
#include "core/MidiLearnManager.h"
#include "core/MtsEspClient.h"
#include "core/PresetManager.h"
#include "core/SharedText.h"
#include "download/LibraryDownloader.h"
#include "render/BlockParameters.h"
#include "render/MasterGainRamp.h"
#include "render/OutputLimiter.h"
#include "render/OutputMeters.h"
#include "render/RoomAirGenerator.h"
#include "sampler/SamplerEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** The plug-in processor: owner of every model object for the whole run. */
class VelmoProcessor : public juce::AudioProcessor
{
public:
    VelmoProcessor();

    /** A processor whose downloader talks to another library service (tests, tools). */
    explicit VelmoProcessor (const juce::String& libraryServiceAddress);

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

    /** Message thread: downloads the library into the folder unless a download runs. When it is
        complete and the processor still exists, the folder is saved as "libraryPath" and used. */
    void startLibraryDownload (const juce::File& folder);

    /** The body of the library service's authorisation request; nothing issues one yet. */
    juce::String downloadRequestText;

    /** The current library folder's full path; empty while no library is present. */
    juce::String getLibraryPath() const { return libraryPath.load(); }

    /** Reads "cpuEcoMode" from the settings and sets the voice limit (32 in eco mode, else 48).
        Safe while audio runs: the audio thread reads the values at its next block or note. */
    void applyCpuEcoMode();

    /** The CPU eco mode as last applied. */
    bool isEcoMode() const noexcept { return ecoMode.load (std::memory_order_relaxed); }

    /** Samples of delay the output limiter's lookahead adds at a sample rate. */
    static int limiterLookaheadFor (double sampleRate) noexcept;

    //==========================================================================
    // 1-3
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;

private:
    // 4: render state
    double currentSampleRate = 44100.0;
    BlockParameters blockParameters { parameters };   // the block's parameter values, looked up once
    MasterGainRamp masterGainRamp;
    RoomAirGenerator roomAir;                         // the room-air fallback's pink-noise state
    OutputMeters meters;

public:
    // 9: the library download; its thread runs only while downloading
    LibraryDownloader libraryDownloader;

private:
    // 10: the current library folder; empty = no library present
    SharedText libraryPath;

    // 16: the processor's random source (room-air noise)
    juce::Random loopRandom;

public:
    // 18: the sampler engine, built with all three microphones; the constructor then applies the settings
    SamplerEngine sampler;

private:
    // 19: the output stage after the room air
    OutputLimiter outputLimiter;

public:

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

    // The CPU eco mode as last applied (read by the block processing)
    std::atomic<bool> ecoMode { false };

public:
    // 25, 27: meters for the interface, written once per block by the audio thread
    std::atomic<float> outputPeakLeft { 0.0f }, outputPeakRight { 0.0f };
    std::atomic<float> cpuLoad { 0.0f };

    /** Render-path state, for the tests and benchmarks. */
    const OutputLimiter& getOutputLimiter() const noexcept   { return outputLimiter; }
    const MasterGainRamp& getMasterGainRamp() const noexcept { return masterGainRamp; }

private:
    /** Preparation of the block's own state: master gain ramp, room air, output limiter. */
    void prepareRenderPath (double sampleRate);

    // The steps of processBlock
    void takeBlockMidi (juce::MidiBuffer& midi, int numSamples);
    void renderPiano (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples);
    void renderSamplePlayers (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void finishBlock (juce::AudioBuffer<float>& buffer, int numSamples);

    JUCE_DECLARE_WEAK_REFERENCEABLE (VelmoProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoProcessor)
};
