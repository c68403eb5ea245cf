#pragma once

#include "render/LoopBuffer.h"
#include "sampler/PublishedSet.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

/** Plays one long ambient loop endlessly and seamlessly: the vinyl, tape and room noise loops and
    the atmosphere bed.

    Two read heads run half a loop apart; a stereo loop plays both channels from the first head,
    a mono loop plays the second head on the right. The last quarter second (at most an eighth of
    the loop) is blended with equal power into the loop's start, and the gain the caller gives is
    ramped linearly across each block. A new loop, or none, arrives from a loader thread: the
    current loop fades out over one block, the new one starts at a random point and fades in over
    the next.

    Threads: publish on one loader thread (or the message thread); prepare while no block runs;
    render and holdsLoop on the audio thread, which never allocates, frees or waits here. */
class LoopPlayer
{
public:
    /** Gains at or below this count as silence. */
    static constexpr float silentGain = 0.00001f;

    LoopPlayer() = default;

    /** Loader thread: hands over a loop, or null for none (the player fades out and empties).
        Frees the loops the audio thread has retired since the last call. */
    void publish (std::unique_ptr<LoopBuffer> loop);

    /** While no block runs: the output rate (at least 8000) and new random start points, kept
        as fractions of the loop until the next block. */
    void prepare (double sampleRate, juce::Random& random);

    /** Audio thread: adds the loop into the buffer at a gain ramped from the last block's gain to
        `targetGain`. `random` places the heads of a newly adopted loop. */
    void render (juce::AudioBuffer<float>& output, juce::Random& random, float targetGain) noexcept;

    /** Audio thread: true when a loop plays or waits to be adopted. */
    bool holdsLoop() const noexcept { return loops.get() != nullptr || loops.hasPending(); }

    /** A uniform double in [0, 1): the generator's next 32 bits divided by 2^32. */
    static double nextUnit (juce::Random& random) noexcept;

    //==========================================================================
    // State, for the tests (audio thread)
    const LoopBuffer* getCurrent() const noexcept { return loops.get(); }
    double getHeadA() const noexcept { return headA; }
    double getHeadB() const noexcept { return headB; }
    bool headsAreFractions() const noexcept { return headFractions; }
    float getLastGain() const noexcept { return lastGain; }
    bool isFading() const noexcept { return fading; }
    double getSampleRate() const noexcept { return sampleRate; }
    PublishedSet<LoopBuffer>& publication() noexcept { return loops; }

private:
    void handOver (juce::Random& random) noexcept;
    void placeHeads (juce::Random& random) noexcept;

    PublishedSet<LoopBuffer> loops;
    double sampleRate = 44100.0;
    double headA = 0.0, headB = 0.0;
    bool headFractions = false;
    float lastGain = 0.0f;
    bool fading = false;

    JUCE_DECLARE_NON_COPYABLE (LoopPlayer)
};
