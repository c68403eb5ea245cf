#pragma once

#include "render/TptFilter.h"
#include "sampler/ColourInputs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** Sympathetic resonance: 88 damped string loops (one per key, with four inharmonic partials),
    octave strings for the upper keys and a soundboard of eight band-passes, all excited by the
    dry piano. The dampers follow the held keys and the sustain pedal; three seconds of silent
    input freeze the bank. The ringing keys' strings run side by side, one lane per key, so that
    their loops vectorise; damped keys do not run. Audio thread after
    prepare; never allocates (the bank works in chunks with scratch arrays it owns).
    `setEcoMode` may be called from any thread. */
class SympatheticResonator
{
public:
    static constexpr int numKeys = 88;
    static constexpr int firstNote = 21;  // key 0 is A0
    static constexpr int numPartials = 4; // partials 2, 3, 4 and 5
    static constexpr int firstOctaveKey = 51;
    static constexpr int numOctaveStrings = numKeys - firstOctaveKey;
    static constexpr int numBands = 8;
    static constexpr int chunkSize = 256;
    static constexpr float minimumAmount = 0.001f;  // below this the bank neither runs nor changes
    static constexpr float pedalNorm = 0.10660036f; // 1 / sqrt(88)
    static constexpr int lanes = 8;                 // adjacent keys run side by side, one lane each

    SympatheticResonator();

    /** Sizes every ring for `sampleRate` and clears every state. */
    void prepare (double sampleRate);

    /** Adds the resonance at `amount` to the first two channels of `buffer`. */
    void process (juce::AudioBuffer<float>& buffer, float amount, const ColourInputs& inputs) noexcept;

    /** Eco mode drops the partials and the octave strings from the next block on. */
    void setEcoMode (bool eco) noexcept { ecoMode.store (eco, std::memory_order_relaxed); }
    bool isEcoMode() const noexcept { return ecoMode.load (std::memory_order_relaxed); }

    // For the tests
    int getFundamentalLength (int key) const noexcept { return (int) strings[(size_t) key].fundamental.data.size(); }
    int getPartialLength (int key, int partial) const noexcept { return (int) strings[(size_t) key].partials[(size_t) partial].data.size(); }
    float getAllPassCoefficient (int key) const noexcept { return strings[(size_t) key].fraction; }
    float getDcBlockerCoefficient (int key) const noexcept { return strings[(size_t) key].R; }
    const TptFilter::Coefficients& getFundamentalBand (int key) const noexcept { return strings[(size_t) key].band; }
    float getFundamentalCut (int key) const noexcept { return strings[(size_t) key].cut; }
    int getOctaveLength (int key) const noexcept { return (int) octaves[(size_t) (key - firstOctaveKey)].ring.data.size(); }
    int64_t getSilentSamples() const noexcept { return silentSamples; }
    bool isDamperOpen (int key) const noexcept { return damperOpen[(size_t) key]; }

    /** The summed squares of one key's rings, by kind. */
    struct KeyEnergy
    {
        double fundamental = 0.0, partials = 0.0, octave = 0.0;
    };

    KeyEnergy getEnergy (int key) const noexcept;

private:
    struct Ring
    {
        std::vector<float> data;
        int index = 0;
        float lowPass = 0.0f;

        void resize (int length);
        void clear() noexcept;
    };

    struct ResonatorString
    {
        Ring fundamental;
        float c = 0.0f, g = 0.0f, R = 0.0f; // loop damping, loop feedback, DC blocker
        float dcPrevious = 0.0f, dcOut = 0.0f;
        // The band cut at the fundamental, x - cut bp (bp the band-pass output of `band`): what
        // the loop takes from the fundamental, without the phase a blocker's corner near it adds
        TptFilter::Coefficients band;
        TptFilter bandState;
        float cut = 0.0f;
        // The first-order all-pass that adds the loop's fraction of a sample, and its state
        float fraction = 0.0f, fractionIn = 0.0f, fractionOut = 0.0f;
        std::array<Ring, numPartials> partials;
    };

    struct OctaveString
    {
        Ring ring;
        float feedback = 0.985f;
    };

    /** One chunk's string and octave outputs and how they are scaled into the piano. */
    struct ChunkOutputs
    {
        const float *resLeft, *resRight, *octLeft, *octRight;
        float norm, outScale;
    };

    /** The keys that ring this block, in ascending order, the norm of their sum, and those of
        them whose octave string rings. */
    struct RingingKeys
    {
        std::array<int, numKeys> active {};
        int numActive = 0;
        float norm = 1.0f;
        std::array<int, numKeys> octaveKeys {};
        int numOctaves = 0;
    };

    /** Up to `lanes` keys that run side by side, one lane each; the lanes from `count` on are idle. */
    struct LaneKeys
    {
        std::array<int, lanes> key {};
        int count = 0;
    };

    /** A lane's sample per chunk sample, for the keys of one group side by side. */
    using LaneBlock = std::array<std::array<float, lanes>, chunkSize>;

    /** Each group's lane outputs, before and after the pan, summed over the groups lane by lane. */
    struct Scratch
    {
        alignas (32) LaneBlock out;
        alignas (32) LaneBlock left, right, octaveLeft, octaveRight;
        // What a lane without a ring of its own reads and writes: zeros for a whole chunk.
        std::array<float, chunkSize> silentRing {};
        // The excitation times each partial's gain, for a chunk.
        std::array<std::array<float, chunkSize>, numPartials> partialExcitation {};
        // The octave strings' sums while none rings: zeros for a whole chunk, never written.
        std::array<float, chunkSize> zeros {};
        // A group's short rings laid out along the chunk, a row of lanes per sample (runRings).
        alignas (32) std::array<float, 2 * chunkSize * lanes> rows {};
    };

    /** The rings of one group, a lane each: where each starts, its length and its position, and
        whether a key rings in it. */
    struct RingLanes
    {
        std::array<float*, lanes> data {};
        std::array<int, lanes> length {}, index {};
        std::array<bool, lanes> live {};
    };

    // The steps of process, in order.
    void applyDampers (const ColourInputs& inputs) noexcept;
    bool passesSilenceGate (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;
    /** False when no key rings (no pedal and no key held). */
    bool collectRingingKeys (const ColourInputs& inputs, bool eco, RingingKeys& keys) const noexcept;
    /** One chunk of up to chunkSize samples, from `left` and `right` (null for mono) on. */
    void processChunk (float* left, float* right, int n, const RingingKeys& keys, bool eco, float outScale) noexcept;
    /** Runs every lane's ring over `n` samples: `step (t, v, sample)` takes the samples that the
        lanes of vector `v` read at chunk sample `t` and puts in their place what they write. */
    template <typename Step>
    void runRings (RingLanes& rings, int n, Step&& step) noexcept;
    /** One group's strings over a chunk, their panned outputs added to the scratch's lane sums. */
    void runGroup (const LaneKeys& keys, bool eco, const float* excitation, int n) noexcept;
    void runFundamentals (const LaneKeys& keys, const float* excitation, int n) noexcept;
    void runPartials (const LaneKeys& keys, int partial, const float* excitation, int n) noexcept;
    /** The octave strings of `keys`, added to the scratch's octave sums. */
    void runOctaves (const LaneKeys& keys, const float* excitation, int n) noexcept;
    /** The soundboard's band-passes on the chunk's mono input, added with the strings into the output. */
    void addSoundboard (const float* mono, int n, const ChunkOutputs& outputs, float* left, float* right) noexcept;

    /** Sets a string's DC blocker and band cut, then sizes its ring and its all-pass so that the
        whole loop, its filters included, lasts exactly one period of `hz`. */
    static void tuneLoop (ResonatorString& s, double hz, double sampleRate);
    void clearKey (int key) noexcept;
    /** A lane for `ring`, or for the silent ring where there is none. */
    void setLane (RingLanes& rings, int lane, Ring* ring) noexcept;

    std::array<ResonatorString, numKeys> strings;
    std::array<OctaveString, numOctaveStrings> octaves;

    // The soundboard, one band per lane
    std::array<TptFilter::Coefficients, numBands> bandCoefficients;
    std::array<TptFilter, numBands> bands;

    std::array<float, numKeys> panLeft {}, panRight {};
    std::array<bool, numKeys> damperOpen {};
    int64_t silentSamples = 0;
    double sampleRate = 44100.0;
    std::atomic<bool> ecoMode { false };
    Scratch scratch;
};
