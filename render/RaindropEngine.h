#pragma once

#include "render/BlockParameters.h"
#include "render/MelodyIntervals.h"
#include "render/PinkNoise.h"
#include "render/RaindropFigures.h"
#include "render/RaindropNoteOffs.h"
#include "render/RaindropScales.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** Turns the held keys into generated "raindrop" notes on MIDI channel 16: short, soft notes that
    fall around the held harmony, as a looping rhythmic figure per key ("Motif") or as sparse
    drifting drops and melodic lines ("Particles"). It only writes MIDI; the synthesiser sounds
    each note with the pan this engine holds for it and the squared raindrop level.
    The engine keeps the keys, lanes, pitch material, note scheduler and evolution; each block's
    generation is the mode's (RaindropMotif, RaindropParticles).
    Audio thread only; nothing allocates after construction. */
class RaindropEngine
{
public:
    static constexpr int maxLanes = 8;
    static constexpr int maxPending = RaindropNoteOffs::capacity;
    static constexpr int maxPoolNotes = 512;
    static constexpr int numNotes = 128;
    static constexpr int lowestNote = 21, highestNote = 108;
    static constexpr juce::uint8 noteOnStatus = 0x9f, noteOffStatus = RaindropNoteOffs::noteOffStatus;
    static constexpr int numScales = RaindropScales::count;
    static constexpr int intervalSteps = MelodyIntervals::steps; // melodic steps -24..+24

    enum Mode
    {
        motif = 0,
        particles = 1
    };

    struct PatternSet
    {
        std::array<int, maxLanes> rhythm, style, octave;
    };

    static const PatternSet defaultPatternSet;

    struct Lane
    {
        int note = -1;
        bool active = false;
        std::int64_t nextTime = 0;
        int octaveMemory = 0;
        float contour = 0.0f;
        int phraseStep = 0;
        int lastNote = 0;
        int stepCounter = 0;
        float lanePan = 0.0f;
        std::int8_t direction = 0;
        bool released = false;
        std::uint8_t dropCount = 0;
        bool solo = false;
        float rateFactor = 1.0f;
        std::uint32_t hash = 0;
        std::uint8_t laneVelocity = 100;
        std::int64_t releaseTime = 0;
        std::int64_t startTime = 0;
    };

    struct Candidate
    {
        int note = 0;
        int consonanceClass = 0;
    };

    /** A rhythmic figure of the Motif mode: up to 16 steps, with the accent of every hit. */
    using Figure = RaindropFigures::Figure;

    explicit RaindropEngine (juce::AudioProcessorValueTreeState& parameters);

    /** Sets the sample rate and resets the engine (the block size needs nothing: every list is
        fixed). Not while a block runs. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Resets the clocks, lanes, pans, retrigger guard and melodic memory at the prepared rate.
        Note-offs still pending are kept and sent at sample 0 of the next block, so no note rings
        on after a restart. */
    void reset();

    /** Reads the block's notes and adds this block's raindrop notes to `midi` at positions
        0..numSamples - 1, at a tempo in beats per minute (below 20 or not finite: 120). */
    void process (juce::MidiBuffer& midi, int numSamples, double bpm);

    /** Ends every pending note at sample 0 and clears the keys and lanes; the random source, the
        clock, the pans and the retrigger guard keep their state. */
    void stopAll (juce::MidiBuffer& midi);

    /** Addresses the synthesiser reads when it starts a channel-16 note. */
    const float* getPanTable() const noexcept { return pan.data(); }
    const float* getLevelSquared() const noexcept { return &levelSquared; }

    /** The engine's random source; tests and the offline renderer seed it. */
    juce::Random& getRandom() noexcept { return random; }

    /** The most MIDI events one block of a given length can add, for reserving buffers. */
    static int maxEventsPerBlock (int blockSize, double sampleRate) noexcept;

    // The operations the two modes are built from.
    void scheduleNote (juce::MidiBuffer& midi, int note, int velocity, int offset, int duration, float lanePan,
                       int numSamples, std::int64_t minGap);
    int nextTimingJitter (int sixteenthIndex);
    int nextVelocity (int base, int sixteenthIndex, int phraseStep);
    int nextMelodyNote (int prev, int center, float bias, float melody);
    static int octaveFold (int note) noexcept;

    /** Bjorklund's even spread of `hits` over `steps` (at most 16). */
    static Figure buildEuclideanPattern (int steps, int hits) { return RaindropFigures::euclidean (steps, hits); }
    static const Figure& motifFigure (int rhythm) { return RaindropFigures::motif (rhythm); }

    /** Row r: the chance of each next step -24..+24 after a previous step of r - 24. */
    using IntervalTable = MelodyIntervals::Table;
    static const IntervalTable& melodyIntervalTable() { return MelodyIntervals::table(); }

    /** Tempo to use for a host tempo: 120 for none, non-finite or below 20 BPM. */
    static double usableTempo (double bpm) noexcept;

    // State for the tests.
    const Lane& getLane (int index) const noexcept { return lanes[(size_t) index]; }
    int getLaneCount() const noexcept { return laneCount; }
    int getPendingCount() const noexcept { return noteOffs.size(); }
    std::int64_t getNow() const noexcept { return now; }
    const std::vector<int>& getPool() const noexcept { return pool; }
    const std::vector<Candidate>& getCandidates() const noexcept { return candidates; }
    bool isHeld (int note) const noexcept { return keys[(size_t) note].down || keys[(size_t) note].latched; }
    const PatternSet& getLivePattern() const noexcept { return livePattern; }
    int getLastStep() const noexcept { return lastStep; }

    /** Sets up the held keys and pitch pool directly (tests of the melodic choice). */
    void buildPitchMaterial (const int* sourceNotes, int count, float spread, int scale);

private:
    using Value = const std::atomic<float>*;

    struct Key
    {
        bool down = false, latched = false;
        juce::uint8 velocity = 0;
    };

    struct Humaniser
    {
        float amount = 0.0f;
        double sampleRate = 44100.0;
        PinkNoise timingNoise, velocityNoise;
        bool initialised = false;

        void initialiseIfNeeded (juce::Random& random) noexcept;
    };

    /** Figures of one block, shared by both modes. */
    struct BlockTiming
    {
        double tempo = 120.0, beatSamples = 0.0, stepBeats = 1.0, stepSamples = 0.0;
        std::int64_t interval = 0;
        int held = 0;
        float mix = 0.0f, density = 0.0f, spread = 0.0f, humanise = 0.0f;
    };

    // The two modes work on the engine's lanes and block state.
    friend class RaindropMotif;
    friend class RaindropParticles;

    /** "raindropDecay" from this value on means no decay. */
    static constexpr float noDecay = 0.999f;

    static float read (Value v) noexcept { return BlockParameters::get (v); }

    /** One step of a lane's own generator (32-bit linear congruential), and its value 0..1. */
    static std::uint32_t stepHash (std::uint32_t hash) noexcept;
    static float hashValue (std::uint32_t hash) noexcept;
    /** The stretch of a step near a phrase's start and end, for the humanise amount h. */
    static float phraseRubato (int phraseStep, float h) noexcept;

    // The steps of process, in order.
    BlockTiming readTiming() const noexcept;
    void takeKeys (const juce::MidiBuffer& midi);
    void applyLatch() noexcept;
    void updateKeyVelocityScale() noexcept;
    /** Reads the block's decay, melody, seed, sync, level and mode; returns the pre-delay. */
    float readBlockSettings() noexcept;
    /** Releases the lanes whose keys are up; true while any lane still sounds. */
    bool releaseLanes() noexcept;
    void startPhraseIfNew (int held);
    void setStepTiming (BlockTiming& timing, double bpm, float rate, float preDelay) const noexcept;
    void preparePitchMaterial (const BlockTiming& timing);
    void arrangeLanes (const BlockTiming& timing) noexcept;
    /** The due note-offs, and the clock moves on by the block. */
    void finishBlock (juce::MidiBuffer& midi, int numSamples);

    void flushPending (juce::MidiBuffer& midi, int position);
    int collectHeld();
    void rebuildLanes (const BlockTiming& timing);
    /** A new lane for a key; `created` counts the lanes started earlier in this rebuild. */
    void startLane (Lane& lane, int key, const BlockTiming& timing, int created);

    /** What weighs a pool note in one melodic choice. */
    struct MelodyWeighting
    {
        int step = 0, prev = 0, center = 0, root = 0;
        float melody = 0.0f, w0 = 0.0f, w1 = 0.0f, centreOffset = 0.0f, inWeight = 0.0f, outWeight = 0.0f;
    };

    // The steps of nextMelodyNote.
    /** The next melodic step -24..+24 drawn after the last one. */
    int chooseMelodicStep();
    float melodyWeight (int note, const MelodyWeighting& weighting) const noexcept;

    void evolve (int numSamples);
    void resetLanes() noexcept;

    /** The raindrops' parameters, each member named after its ID and looked up by it. */
    struct Parameters
    {
        explicit Parameters (juce::AudioProcessorValueTreeState& tree);

        Value raindropMix, raindropDensity, raindropSpread, raindropHumanize, raindropRate, raindropLatch, raindropDecay,
            raindropMelody, raindropPreDelay, raindropSeed, raindropSync, raindropLevel, raindropMode, raindropScale,
            raindropEvolve;
    } p;

    double sampleRate = 44100.0;
    std::int64_t now = 0;
    juce::Random random;
    std::array<Key, numNotes> keys {};
    std::array<int, numNotes> keyOnPosition {};
    bool latchOn = false;
    PatternSet livePattern = defaultPatternSet, basePattern = defaultPatternSet;
    bool patternsCopied = false;
    Humaniser humaniser;

    // Melodic memory: the last step, the pitch pool and its candidates within the scale.
    std::vector<Candidate> candidates;
    std::array<int, numNotes> candidateClass {};
    int lastStep = 0;
    std::vector<int> pool;

    std::array<Lane, maxLanes> lanes {};
    std::array<Lane, maxLanes> previousLanes {};
    int laneCount = 0;
    bool phraseStarted = false;
    std::int64_t phraseStart = 0;
    int sixteenthIndex = 0;
    float keyVelocityScale = 1.0f;
    int seed = 0;
    float decay = 1.0f, melodyAmount = 0.0f, syncAmount = 0.15f;
    int mode = motif;
    std::array<float, numNotes> pan {};
    float levelSquared = 0.64f;
    RaindropNoteOffs noteOffs;
    bool flushAfterReset = false;
    std::array<std::int64_t, numNotes> lastOnTime {};
    std::int64_t evolveSamples = 0;
    int evolvePeriods = 0;
    std::array<int, numNotes> heldList {};
};
