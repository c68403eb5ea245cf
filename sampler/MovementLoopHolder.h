#pragma once

#include "sampler/PublishedSet.h"
#include "sampler/SampleSets.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** One read of the movement loops: the current layer and, while the layers crossfade, the
    previous one, at a shared position in loop frames. */
struct LoopReadContext
{
    const MovementLoopSet* set = nullptr;
    int layer = 1;
    int previousLayer = -1; // read only while crossfading
    bool crossfading = false;
    float newGain = 1.0f, oldGain = 0.0f;
    double position = 0.0;
    double sampleRate = 48000.0; // output rate; sets the loop-end crossfade length
};

/** One channel (channel 0 for a mono loop) of the current layer at the context's position, its
    last frames blended into its first so the loop wraps without a seam, mixed with the previous
    layer while the layers crossfade. */
float readLoopWithCrossfade (const LoopReadContext& context, int channel) noexcept;

/** Holds and plays the player-movement loops (low, mid, high): a breathing, creaking bed whose
    level rises when notes are played and dies away afterwards. Everything but publish runs on
    the audio thread and never allocates, frees or waits. */
class MovementLoopHolder
{
public:
    MovementLoopHolder() = default;

    /** Called while no block is processed: rate (48000 for none), coefficients and running state. */
    void prepare (double newSampleRate);

    void publish (std::unique_ptr<MovementLoopSet> set) { sets.publish (std::move (set)); }
    void adoptPending() noexcept;

    /** Adds the loop into the buffer. intensity chooses the layer (0 low, 1 mid, 2 high);
        noteOnInBlock: the block's MIDI held a played note-on (velocity above 0, not channel 16). */
    void renderBlock (juce::AudioBuffer<float>& buffer, bool movementOn, float movementVolume,
                      int movementIntensity, bool noteOnInBlock) noexcept;

    const MovementLoopSet* getCurrentSet() const noexcept { return sets.get(); }
    double getSampleRate() const noexcept { return sampleRate; }
    double getPosition() const noexcept { return position; }
    float getLevel() const noexcept { return level; }
    float getExcitation() const noexcept { return excitation; }
    int getCurrentLayer() const noexcept { return currentLayer; }
    int getPreviousLayer() const noexcept { return previousLayer; }
    float getCrossfade() const noexcept { return crossfade; }
    PublishedSet<MovementLoopSet>& publication() noexcept { return sets; }

    /** The loop-end crossfade length of a loop of `frames` frames at the output rate. */
    static int loopCrossfadeLength (double outputRate, int frames) noexcept;

private:
    /** Moves to the layer of "movementIntensity" when it is loaded (crossfading from the one
        playing); true when the layer that plays is loaded. */
    bool followIntensity (const MovementLoopSet& set, int movementIntensity) noexcept;

    /** One sample of the level's follow of the excitation, and of the excitation's decay. */
    forcedinline void stepLevel (bool movementOn) noexcept;

    double sampleRate = 48000.0;
    double position = 0.0;
    float level = 0.0f;
    float excitation = 0.0f;
    float excitationDecay = 0.0f;
    float riseCoefficient = 0.0f, fallCoefficient = 0.0f;
    int currentLayer = 1;
    int previousLayer = -1;
    float crossfade = 1.0f;
    float crossfadeStep = 0.0f;
    PublishedSet<MovementLoopSet> sets;

    JUCE_DECLARE_NON_COPYABLE (MovementLoopHolder)
};
