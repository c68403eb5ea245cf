#pragma once

#include "sampler/PublishedSet.h"
#include "sampler/SampleSets.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

/** Plays hammer, key and pedal noises in eight fixed slots. Voices and the synthesiser start
    noises on the audio thread while they handle MIDI; the block processing then adopts a newly
    published set and renders the slots into the output.

    Everything but publish runs on the audio thread and never allocates, frees or waits. */
class MechanicalNoisePlayer
{
public:
    static constexpr int numSlots = 8;

    struct NoiseSlot
    {
        bool active = false;
        int startDelay = 0;                 // output frames to skip before the sample starts
        const NoiseSample* sample = nullptr;
        double position = 0.0;              // source frames
        double step = 1.0;                  // source frames per output frame
        float gain = 0.0f;
        float gainLeft = 0.0f, gainRight = 0.0f; // pan of a mono sample on a stereo output
        float smoothing = 1.0f;             // one-pole coefficient; 1 = unfiltered
        float stateLeft = 0.0f, stateRight = 0.0f;
    };

    MechanicalNoisePlayer() = default;

    /** Called while no block is processed: sets the output rate and silences every slot. */
    void prepare (double newSampleRate);

    /** Loader thread: hands over a complete set; null leaves the current set as it is. */
    void publish (std::unique_ptr<MechanicalNoiseSet> set) { sets.publish (std::move (set)); }

    /** The block position of the MIDI event being handled; slots started now wait that long. */
    void setStartOffset (int samplePosition) noexcept { startOffset = juce::jmax (0, samplePosition); }

    /** Start of each block: switches to a published set when possible, stopping every slot. */
    void adoptPending() noexcept;

    /** Adds every sounding slot into the buffer (channel 0, and channel 1 when present). */
    void renderBlock (juce::AudioBuffer<float>& buffer) noexcept;

    /** Hammer, key-down or key-up noise of a note; velocity 0..1. */
    void trigger (NoiseKind kind, int note, float velocity, float level) noexcept;

    /** The sustain pedal going down, and coming up; each list is cycled in turn. */
    void triggerPedalDownNoise (float level) noexcept;
    void triggerPedalNoise (float level) noexcept;

    /** Starts a sample of the current set in a free slot, or in the one furthest played. */
    void startSample (const NoiseSample& sample, float gain, float gainLeft, float gainRight, float smoothing) noexcept;

    const MechanicalNoiseSet* getCurrentSet() const noexcept { return sets.get(); }
    const NoiseSlot& getSlot (int index) const noexcept { return slots[(size_t) index]; }
    double getSampleRate() const noexcept { return sampleRate; }
    PublishedSet<MechanicalNoiseSet>& publication() noexcept { return sets; }

private:
    void stopAllSlots() noexcept;
    void startPedalNoise (const NoiseList& list, int& index, float gain) noexcept;

    double sampleRate = 44100.0;
    int pedalDownIndex = -1;
    int pedalUpIndex = -1;
    PublishedSet<MechanicalNoiseSet> sets;
    std::array<NoiseSlot, numSlots> slots {};
    int startOffset = 0;

    JUCE_DECLARE_NON_COPYABLE (MechanicalNoisePlayer)
};
