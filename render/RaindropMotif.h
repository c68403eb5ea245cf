#pragma once

#include "render/RaindropEngine.h"

#include <cstdint>

/** The raindrops' Motif mode: every lane repeats a small rhythmic figure in sixteenths of the
    host tempo on its own key's pitch, with occasional octave leaps; accents shape the velocities,
    humanise adds swing and phrase rubato, and the decay fades a lane over time. It works on the
    engine's lanes and block state and holds none of its own, so the engine makes one for each
    block. Audio thread. */
class RaindropMotif
{
public:
    explicit RaindropMotif (RaindropEngine& owner) noexcept : engine (owner) {}

    /** Steps every lane's figure through the block. */
    void run (juce::MidiBuffer& midi, int numSamples, const RaindropEngine::BlockTiming& timing);

private:
    using Lane = RaindropEngine::Lane;

    /** The figures of one block, shared by every lane. */
    struct Step
    {
        double sixteenth = 0.0;
        int noteLength = 0;
        std::int64_t minGap = 0;
        float humanise = 0.0f, swing = 0.0f;
        int range = 1;
        float velocityBase = 0.0f, keyFactor = 1.0f;
    };

    Step blockStep (const RaindropEngine::BlockTiming& timing) const noexcept;
    void runLane (juce::MidiBuffer& midi, int k, int numSamples, const Step& step);
    /** A hit of lane k's figure at `offset` into the block. */
    void playHit (juce::MidiBuffer& midi, int k, float accent, std::int64_t offset, int numSamples, const Step& step);
    /** The octave leap of a hit: none, or up to two octaves within the spread's range. */
    int chooseLeap (int rhythm, int range);

    RaindropEngine& engine;
};
