#pragma once

#include "render/BlockParameters.h"
#include "render/FxChain.h"
#include "render/FxParameters.h"
#include "render/LoopPlayer.h"
#include "render/MasterGainRamp.h"
#include "render/NostalgiaStage.h"
#include "render/OutputLimiter.h"
#include "render/OutputMeters.h"
#include "render/PadEngine.h"
#include "render/PianoColourStage.h"
#include "render/RaindropEngine.h"
#include "render/RoomAirGenerator.h"
#include "render/TexturePlayer.h"
#include "sampler/ColourInputs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class MidiLearnManager;
class MtsEspClient;
class SamplerEngine;

/** The block processing: every step from the incoming MIDI to the published meters, in the order
    of the block, and the state those steps carry from block to block (the block's parameter
    values, master gain ramp, room air, output limiter, load meter and the MIDI scratch buffer).
    The processor owns it by value and hands it the model objects it reads and writes.

    Audio thread for process; host thread for prepare and reset. Nothing in process allocates or
    touches the disk. */
class RenderPath
{
public:
    /** The ambient players: the four loop players in the order they are prepared (the block renders
        the room and the bed, the finishing chain the vinyl and tape), the texture player, the mod
        wheel's hold on the texture intensity, and the processor's random source, from which the
        room air and the loop players draw. */
    struct Ambience
    {
        LoopPlayer& vinylLoop;
        LoopPlayer& tapeLoop;
        LoopPlayer& roomLoop;
        LoopPlayer& bedLoop;
        TexturePlayer& texturePlayer;
        std::atomic<bool>& textureIntensityFromModWheel; // set here, cleared by a texture-set change
        float& modWheelTextureIntensity;                 // audio thread only
        juce::Random& loopRandom;
    };

    /** What the block reads and writes outside the render path. Every reference outlives it. */
    struct Connections
    {
        juce::AudioProcessorValueTreeState& parameters;
        SamplerEngine& sampler;
        juce::MidiKeyboardState& keyboardState;
        MidiLearnManager& midiLearn;
        MtsEspClient& mtsClient;

        // The meters the interface reads, written once per block.
        std::atomic<float>& outputPeakLeft;
        std::atomic<float>& outputPeakRight;
        std::atomic<float>& cpuLoad;

        Ambience ambience;
    };

    /** How the host runs this block. */
    struct HostContext
    {
        bool nonRealtime = false;
        juce::AudioPlayHead* playHead = nullptr; // the tempo's source; none gives 120 BPM
    };

    explicit RenderPath (const Connections& connections);

    /** Sets every stage up for `sampleRate` and blocks of up to `maximumBlockSize` samples and
        resets it. Host thread, while no block runs. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Returns every stage to its just-prepared state at the current rate: silent delay lines,
        the gain ramp at its target, fresh noise filters, the piano hand-off's tables to be
        rebuilt. Host thread, while no block runs. */
    void reset();

    /** Clears the effects chain's memory after the host stops processing; its chorus and delay
        stay silent until the next preparation. Host thread, while no block runs. */
    void release() noexcept;

    /** The delay of every output sample: the effects chain's and the output limiter's. */
    int getLatencySamples() const noexcept;

    /** Renders one block into `buffer`; on return `midi` holds the block's events as the
        synthesiser received them. A block longer than the prepared size is rendered in slices of
        that size, each with its own MIDI. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostContext& host) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    /** The texture intensity of the block: controller 1's last value once the mod wheel has moved
        (any channel, value / 127), else "textureIntensity"; limited to 0..1. Scans the block's MIDI. */
    static float textureIntensity (const juce::MidiBuffer& midi, float parameterValue,
                                   std::atomic<bool>& fromModWheel, float& modWheelValue) noexcept;

    /** The CPU eco mode (any thread): lighter sympathetic resonance and half the pad's grains from the next block on. */
    void setEcoMode (bool eco) noexcept
    {
        colour.setEcoMode (eco);
        pad.setEcoMode (eco);
    }

    /** The ambient generators, for the tests, benchmarks and the offline renderer. */
    PadEngine& getPad() noexcept { return pad; }
    RaindropEngine& getRaindrops() noexcept { return raindrops; }

    /** Render-path state, for the tests and benchmarks. */
    const OutputLimiter& getOutputLimiter() const noexcept { return outputLimiter; }
    const MasterGainRamp& getMasterGainRamp() const noexcept { return masterGainRamp; }
    FxChain& getFxChain() noexcept { return fxChain; }

private:
    /** One block of at most the prepared size: the steps below, in the order of the block. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostContext& host) noexcept;

    // The steps of processBlock, in the order of the block.
    void takeBlockMidi (juce::MidiBuffer& midi, int numSamples);
    void addRaindrops (juce::MidiBuffer& midi, int numSamples, double bpm);
    void waitForOfflineStreams (bool nonRealtime, int numSamples);
    void renderPiano (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void renderAmbience (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void applyMasterGain (juce::AudioBuffer<float>& buffer, int numSamples);
    void addRoomAir (juce::AudioBuffer<float>& buffer, int numSamples);
    void limitOutput (juce::AudioBuffer<float>& buffer, int numSamples);
    void publishMeters (const juce::AudioBuffer<float>& buffer, int numSamples);

    Connections model;
    double sampleRate = 44100.0;
    int maximumBlockSize = 0;
    juce::MidiBuffer sliceMidi; // the MIDI of one slice of a longer block, sized at preparation

    BlockParameters blockParameters; // the block's parameter values, looked up once
    FxParameters fxParameters;       // the effects chain's, likewise
    FxChain fxChain;
    juce::MidiBuffer filteredMidi; // scratch of the MTS-ESP note filter, sized at preparation
    MasterGainRamp masterGainRamp;
    RoomAirGenerator roomAir; // the room-air fallback's pink-noise state
    OutputLimiter outputLimiter;
    OutputMeters meters;
    RaindropEngine raindrops;
    bool raindropsWereOn = false; // "raindropOn" in the previous block
    PadEngine pad;

    ColourInputs colourInputs; // the piano's pedal and key state as its block left it
    PianoColourStage colour;
    NostalgiaStage nostalgia;

    JUCE_DECLARE_NON_COPYABLE (RenderPath)
};
