#pragma once

#include "sampler/SampleSets.h"
#include "sampler/SlotPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** One of the mechanical-noise player's slots: a noise playing, its pan and its smoothing filter. */
struct NoiseSlot
{
    bool active = false;
    int startDelay = 0; // output frames to skip before the sample starts
    const NoiseSample* sample = nullptr;
    double position = 0.0; // source frames
    double step = 1.0;     // source frames per output frame
    float gain = 0.0f;
    float gainLeft = 0.0f, gainRight = 0.0f; // pan of a mono sample on a stereo output
    float smoothing = 1.0f;                  // one-pole coefficient; 1 = unfiltered
    float stateLeft = 0.0f, stateRight = 0.0f;
};

/** Plays hammer, key and pedal noises in eight fixed slots. Voices and the synthesiser start
    noises on the audio thread while they handle MIDI; the block processing then adopts a newly
    published set and renders the slots into the output.

    Everything but publish runs on the audio thread and never allocates, frees or waits. */
class MechanicalNoisePlayer : public SlotPlayer<MechanicalNoiseSet, NoiseSlot, 8>
{
public:
    MechanicalNoisePlayer() : SlotPlayer (unpreparedSampleRate) {}

    /** Called while no block is processed: sets the output rate, as given, and silences every slot. */
    void prepare (double newSampleRate) { prepareSlots (newSampleRate); }

    /** Adds every sounding slot into the buffer (channel 0, and channel 1 when present). */
    void renderBlock (juce::AudioBuffer<float>& buffer) noexcept;

    /** Hammer, key-down or key-up noise of a note; velocity 0..1. */
    void trigger (NoiseKind kind, int note, float velocity, float level) noexcept;

    /** The sustain pedal going down, and coming up; each list is cycled in turn. */
    void triggerPedalDownNoise (float level) noexcept;
    void triggerPedalNoise (float level) noexcept;

    /** Starts a sample of the current set in a free slot, or in the one furthest played. */
    void startSample (const NoiseSample& sample, float gain, float gainLeft, float gainRight, float smoothing) noexcept;

private:
    static constexpr double unpreparedSampleRate = 44100.0;

    void startPedalNoise (const NoiseList& list, int& index, float gain) noexcept;

    int pedalDownIndex = -1;
    int pedalUpIndex = -1;

    JUCE_DECLARE_NON_COPYABLE (MechanicalNoisePlayer)
};
