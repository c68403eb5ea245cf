#pragma once

#include "core/MicrotuningManager.h"
#include "core/MidiLearnManager.h"
#include "core/MtsEspClient.h"
#include "core/PresetManager.h"
#include "core/SharedText.h"
#include "download/LibraryDownloader.h"
#include "render/AtmosBedLoader.h"
#include "render/LoopPlayer.h"
#include "render/NoiseLoopLoader.h"
#include "render/RenderPath.h"
#include "render/TexturePlayer.h"
#include "render/TextureSetLoader.h"
#include "sampler/SamplerEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

/** The plug-in processor: owner of every model object for the whole run. */
class VelmoProcessor : public juce::AudioProcessor
{
public:
    VelmoProcessor();

    /** A processor whose downloader talks to another library service (tests, tools). */
    explicit VelmoProcessor (const juce::String& libraryServiceAddress);

    /** The same with another base delay between the download's retries (tests, so that a failing
        download ends in milliseconds). */
    VelmoProcessor (const juce::String& libraryServiceAddress, int downloadRetryDelayMs);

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

    /** Message thread: saves a folder the user chose, or one a download filled, as "libraryPath".
        False when the settings file refused it: the folder then holds for this run only. */
    bool saveLibraryFolder (const juce::File& folder);

    /** Message thread: the settings file refused the folder saveLibraryFolder was last given, and
        no later save of the file has taken it since. A folder the library search found and could
        not save is not meant: the search finds it again. */
    bool isLibraryFolderUnsaved() const;

    /** Message thread: asks a running download to stop, without waiting for it. */
    void stopLibraryDownload();

    /** The body of the library service's authorisation request; nothing issues one yet. */
    juce::String downloadRequestText;

    /** The current library folder's full path; empty while no library is present. */
    juce::String getLibraryPath() const { return libraryPath.load(); }

    /** Message thread: loads the atmosphere bed that "atmosBed" names from the current library, or
        silences the bed for "none". Without a library it only forgets the bed index. */
    void reloadAtmosBed();

    /** Message thread: as reloadAtmosBed, for the texture set that "textureSet" names. */
    void reloadTextureSet();

    /** Seeds the processor's random source (room air, loop start points); every preparation
        re-seeds it from the clock after drawing the loops' start points. */
    void seedLoopRandom (juce::int64 seed) { loopRandom.setSeed (seed); }

    /** True once the mod wheel has taken over the texture intensity (until the texture set changes). */
    bool isTextureIntensityFromModWheel() const noexcept { return textureIntensityFromModWheel.load(); }

    /** True while a noise-loop, bed or texture-set loader thread runs. Message thread. */
    bool areLoopLoadersBusy() const;

    /** The choice indexes the "atmosBed" and "textureSet" attachments last saw (-1: none seen, or
        no library present). */
    int getAtmosBedIndex() const noexcept { return atmosBedIndex.load(); }
    int getTextureSetIndex() const noexcept { return textureSetIndex.load(); }

    /** Reads "cpuEcoMode" from the settings and sets the voice limit (32 in eco mode, else 48), the
        texture slots, the sympathetic resonance's eco flag and the pad's grains per cloud (4, else 8).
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

    /** Runs a callback on the message thread after a parameter change: several triggers before
        it runs give one call. */
    class AsyncKick : public juce::AsyncUpdater
    {
    public:
        ~AsyncKick() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override
        {
            if (callback) callback();
        }

        std::function<void()> callback;
    };

public:
    // Ambient loops and their loaders. Each loader comes after the players it hands loops to, so
    // that it (and its thread) goes first.
    LoopPlayer vinylLoop, tapeLoop, roomLoop;
    NoiseLoopLoader noiseLoopLoader { vinylLoop, tapeLoop, roomLoop };
    LoopPlayer bedLoop;
    AtmosBedLoader atmosBedLoader { bedLoop };

    // The library download; its thread runs only while downloading. Declared before the library
    // folder and the engine it hands a finished library to, so it is stopped after them.
    LibraryDownloader libraryDownloader;

private:
    // The current library folder; empty while no library is present
    SharedText libraryPath;
    // The last folder saveLibraryFolder was given is held in memory only (message thread)
    bool libraryFolderRefused = false;

    // Loader requests for the atmosphere bed: the index the attachment last saw, -1 for none
    AsyncKick atmosBedKick;
    std::atomic<int> atmosBedIndex { -1 };
    std::unique_ptr<juce::ParameterAttachment> atmosBedAttachment;

public:
    TexturePlayer texturePlayer;
    TextureSetLoader textureSetLoader { texturePlayer };

private:
    AsyncKick textureSetKick;
    std::atomic<int> textureSetIndex { -1 };
    std::unique_ptr<juce::ParameterAttachment> textureSetAttachment;

    // Once the mod wheel moves it holds the texture intensity, until the texture set changes.
    std::atomic<bool> textureIntensityFromModWheel { false };
    float modWheelTextureIntensity = 0.0f;

    // The processor's random source: room air and the loops' start points
    juce::Random loopRandom;

    /** Attaches to "atmosBed" and "textureSet", so that their changes reload the bed and the set. */
    void attachLoaderRequests();

    /** The text of a choice parameter's current choice when its index is above 0 and valid, else empty. */
    juce::String chosenName (const char* parameterID) const;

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
    RenderPath& getRenderPath() noexcept { return renderPath; }
    const OutputLimiter& getOutputLimiter() const noexcept { return renderPath.getOutputLimiter(); }
    const MasterGainRamp& getMasterGainRamp() const noexcept { return renderPath.getMasterGainRamp(); }
    FxChain& getFxChain() noexcept { return renderPath.getFxChain(); }

private:
    // The block processing, last: it holds references to the members above and is destroyed first.
    // clang-format off
    RenderPath renderPath { { parameters, sampler, keyboardState, midiLearn, mtsClient,
                              outputPeakLeft, outputPeakRight, cpuLoad,
                              { vinylLoop, tapeLoop, roomLoop, bedLoop, texturePlayer,
                                textureIntensityFromModWheel, modWheelTextureIntensity, loopRandom } } };
    // clang-format on

    JUCE_DECLARE_WEAK_REFERENCEABLE (VelmoProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoProcessor)
};
