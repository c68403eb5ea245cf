#pragma once

#include "render/RaindropEngine.h"

#include <array>
#include <cstdint>

/** The raindrops' Particles mode: drops fall at random gaps instead of on a grid. A lane started
    while exactly one key was held plays a drip sequence, six drops on its key or the octave above
    with fixed gaps, velocities and sides; the other lanes drift melodically over the engine's pitch
    pool, each in its lane's style, shaped by the decay envelope. It works on the engine's lanes and
    block state and holds none of its own, so the engine makes one for each block. Audio thread. */
class RaindropParticles
{
public:
    explicit RaindropParticles (RaindropEngine& owner) noexcept : engine (owner) {}

    /** The block's drops of every lane, each followed by the lane's next gap. */
    void run (juce::MidiBuffer& midi, int numSamples, const RaindropEngine::BlockTiming& timing);

private:
    using Lane = RaindropEngine::Lane;
    using BlockTiming = RaindropEngine::BlockTiming;

    /** The block's gaps: the mean of the random ones, the drip sequence's after drops 0..4, the least. */
    struct Gaps
    {
        double mean = 0.0;
        std::array<double, 5> drip {};
        double minimum = 0.0;
    };

    /** What the steps of one melodic drop share: its lane, the lane's rhythm (0..1), its octave
        move and its melodic bias. */
    struct DropShape
    {
        int lane;
        float rh;
        int move;
        float bias;
    };

    /** The next value 0..1 of a lane's own generator. */
    static float hashDraw (std::uint32_t& hash) noexcept;
    double decayTime() const noexcept;
    Gaps blockGaps (const BlockTiming& timing) const noexcept;
    /** The gap after a lane's drop: the drip sequence's next one, or a random one pulled towards the grid. */
    double nextGap (Lane& lane, const Gaps& gaps, const BlockTiming& timing);

    /** One drop of a drip sequence; false once the sequence or the lane's life is over. */
    bool soloDrop (juce::MidiBuffer& midi, Lane& lane, int offset, int numSamples, float m);
    void melodicDrop (juce::MidiBuffer& midi, int k, int offset, int numSamples, const BlockTiming& timing);

    // The steps of melodicDrop, in order.
    int chooseOctaveMove (Lane& lane, float rh, int range);
    /** The lane's envelope; false once its life is over (the lane ends when released). */
    bool laneEnvelope (Lane& lane, float& envelope) const noexcept;
    /** The drop's velocity (0: none), after the accent's draw. */
    int dropLoudness (const Lane& lane, int v, float envelope, float mix, bool& accented);
    int melodyNote (const DropShape& shape, int centre);
    /** Style 3: a short cascade of notes that swells and falls. */
    void playCascade (juce::MidiBuffer& midi, const DropShape& shape, int velocity, bool accented, int t, int numSamples,
                      double stepSamples, std::int64_t minGap);
    /** The other styles: the pitch, and the duration in samples (style 5 also softens the velocity). */
    int styledPitch (const DropShape& shape, int style, double stepSamples, int& velocity, double& duration);
    /** Style 5: a pitch lifted two or three octaves above the key, softer. */
    int liftedPitch (const DropShape& shape, int centre, double stepSamples, int& velocity, double& duration);
    static void advanceContour (Lane& lane, int pitch) noexcept;
    int nearestPoolNote (int target) const noexcept;

    RaindropEngine& engine;
};
