#pragma once

#include "sampler/SampleSets.h"
#include "sampler/SlotPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <span>

/** One of the release-sample player's slots: a release sample playing, and the tail of the one
    it took over fading out. */
struct ReleaseSlot
{
    bool active = false;
    const ReleaseSample* sample = nullptr;
    double position = 0.0;
    float level = 0.0f;
    std::array<float, 3> micGain { 0.0f, 0.0f, 0.0f }; // close, overhead, room
    float lastLeft = 0.0f, lastRight = 0.0f;           // the slot's last output frame
    float tailLeft = 0.0f, tailRight = 0.0f;           // what it played when it was taken over
    int tailCount = 0;                                 // frames of that tail still to fade out
    int startDelay = 0;
};

/** Plays recorded release samples (close, overhead and room) in 24 fixed slots. A voice triggers
    one at key release; the nearest recorded velocity plays, quieter the longer the key was held.
    A slot taken over fades out what it played while the new sample fades in, so stealing does
    not click. Everything but publish runs on the audio thread and never allocates, frees or waits. */
class ReleaseSamplePlayer : public SlotPlayer<ReleaseTable, ReleaseSlot, 24>
{
public:
    ReleaseSamplePlayer() : SlotPlayer (fallbackSampleRate) {}

    /** Called while no block is processed: the output rate (48000 for none), a 4 ms declick,
        every slot silent. */
    void prepare (double newSampleRate);

    void renderBlock (juce::AudioBuffer<float>& buffer) noexcept;

    /** The release sample of a note: micGains are the voice's microphone gains, velocity 0..1,
        heldSeconds the time since the note started. */
    void trigger (int note, std::span<const float, 3> micGains, float velocity, float heldSeconds, float level) noexcept;

    int getDeclickLength() const noexcept { return declickLength; }

    /** The largest frame count among the sample's present microphones. */
    static int lengthOf (const ReleaseSample& sample) noexcept;

private:
    int declickLength = 192;

    JUCE_DECLARE_NON_COPYABLE (ReleaseSamplePlayer)
};
