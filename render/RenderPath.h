#pragma once

#include "render/BlockParameters.h"
#include "render/MasterGainRamp.h"
#include "render/OutputLimiter.h"
#include "render/OutputMeters.h"
#include "render/RoomAirGenerator.h"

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
    };

    /** How the host runs this block. */
    struct HostContext
    {
        bool nonRealtime = false;
    };

    explicit RenderPath (const Connections& connections);

    /** Sets every stage up for `sampleRate` and blocks of up to `maximumBlockSize` samples and
        resets it. Host thread, while no block runs. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Returns every stage to its just-prepared state at the current rate: silent delay lines,
        the gain ramp at its target, fresh noise filters, the piano hand-off's tables to be
        rebuilt. Host thread, while no block runs. */
    void reset();

    /** Renders one block into `buffer`; on return `midi` holds the block's events as the
        synthesiser received them. A block longer than the prepared size is rendered in slices of
        that size, each with its own MIDI. Audio thread. */
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostContext& host) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    /** Render-path state, for the tests and benchmarks. */
    const OutputLimiter& getOutputLimiter() const noexcept   { return outputLimiter; }
    const MasterGainRamp& getMasterGainRamp() const noexcept { return masterGainRamp; }

private:
    /** One block of at most the prepared size: the steps below, in the order of the block. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const HostContext& host) noexcept;

    // The steps of processBlock, in the order of the block.
    void takeBlockMidi (juce::MidiBuffer& midi, int numSamples);
    void waitForOfflineStreams (bool nonRealtime, int numSamples);
    void renderPiano (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples);
    void renderSamplePlayers (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi);
    void applyMasterGain (juce::AudioBuffer<float>& buffer, int numSamples);
    void addRoomAir (juce::AudioBuffer<float>& buffer, int numSamples);
    void limitOutput (juce::AudioBuffer<float>& buffer, int numSamples);
    void publishMeters (const juce::AudioBuffer<float>& buffer, int numSamples);

    Connections model;
    double sampleRate = 44100.0;
    int preparedBlockSize = 0;
    juce::MidiBuffer sliceMidi;        // the MIDI of one slice of a longer block, sized at preparation

    BlockParameters blockParameters;   // the block's parameter values, looked up once
    juce::MidiBuffer filteredMidi;     // scratch of the MTS-ESP note filter, sized at preparation
    MasterGainRamp masterGainRamp;
    RoomAirGenerator roomAir;          // the room-air fallback's pink-noise state
    juce::Random random;               // the render path's random source (room-air noise)
    OutputLimiter outputLimiter;
    OutputMeters meters;

    JUCE_DECLARE_NON_COPYABLE (RenderPath)
};
