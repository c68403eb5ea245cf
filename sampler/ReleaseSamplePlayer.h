#pragma once

#include "sampler/PublishedSet.h"
#include "sampler/SampleSets.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <span>

/** Plays recorded release samples (close, overhead and room) in 24 fixed slots. A voice triggers
    one at key release; the nearest recorded velocity plays, quieter the longer the key was held.
    A slot taken over fades out what it played while the new sample fades in, so stealing does
    not click. Everything but publish runs on the audio thread and never allocates, frees or waits. */
class ReleaseSamplePlayer
{
public:
    static constexpr int numSlots = 24;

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

    ReleaseSamplePlayer() = default;

    /** Called while no block is processed: the output rate (48000 for none), a 4 ms declick,
        every slot silent. */
    void prepare (double newSampleRate);

    void publish (std::unique_ptr<ReleaseTable> table) { sets.publish (std::move (table)); }
    void setStartOffset (int samplePosition) noexcept { startOffset = juce::jmax (0, samplePosition); }
    void adoptPending() noexcept;
    void renderBlock (juce::AudioBuffer<float>& buffer) noexcept;

    /** The release sample of a note: micGains are the voice's microphone gains, velocity 0..1,
        heldSeconds the time since the note started. */
    void trigger (int note, std::span<const float, 3> micGains, float velocity, float heldSeconds, float level) noexcept;

    const ReleaseTable* getCurrentSet() const noexcept { return sets.get(); }
    const ReleaseSlot& getSlot (int index) const noexcept { return slots[(size_t) index]; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getDeclickLength() const noexcept { return declickLength; }
    PublishedSet<ReleaseTable>& publication() noexcept { return sets; }

    /** The largest frame count among the sample's present microphones. */
    static int lengthOf (const ReleaseSample& sample) noexcept;

private:
    void stopAllSlots() noexcept;

    std::array<ReleaseSlot, numSlots> slots {};
    int startOffset = 0;
    double sampleRate = 48000.0;
    int declickLength = 192;
    PublishedSet<ReleaseTable> sets;

    JUCE_DECLARE_NON_COPYABLE (ReleaseSamplePlayer)
};
