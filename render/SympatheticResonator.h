#pragma once

#include "render/ColourInputs.h"
#include "render/TptFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** Sympathetic resonance: 88 damped string loops (one per key, with four inharmonic partials),
    octave strings for the upper keys and a soundboard of eight band-passes, all excited by the
    dry piano. The dampers follow the held keys and the sustain pedal; three seconds of silent
    input freeze the bank. Audio thread after prepare; never allocates (the bank works in chunks
    with stack arrays). `setEcoMode` may be called from any thread. */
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
        // The first-order all-pass that adds the loop's fraction of a sample, and its state
        float fraction = 0.0f, fractionIn = 0.0f, fractionOut = 0.0f;
        std::array<Ring, numPartials> partials;
    };

    struct OctaveString
    {
        Ring ring;
        float feedback = 0.985f;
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

    /** One chunk's string and octave outputs and how they are scaled into the piano. */
    struct ChunkOutputs
    {
        const float *resLeft, *resRight, *octLeft, *octRight;
        float norm, outScale;
    };

    // The steps of process, in order.
    void applyDampers (const ColourInputs& inputs) noexcept;
    bool passesSilenceGate (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;
    /** False when no key rings (no pedal and no key held). */
    bool collectRingingKeys (const ColourInputs& inputs, bool eco, RingingKeys& keys) const noexcept;
    /** One chunk of up to chunkSize samples, from `left` and `right` (null for mono) on. */
    void processChunk (float* left, float* right, int n, const RingingKeys& keys, bool eco, float outScale) noexcept;
    void runRingingStrings (const RingingKeys& keys, bool eco, const float* excitation, int n, float* resLeft,
                            float* resRight) noexcept;
    /** The soundboard's band-passes on the chunk's mono input, added with the strings into the output. */
    void addSoundboard (const float* mono, int n, const ChunkOutputs& outputs, float* left, float* right) noexcept;

    /** Sizes a string's ring and its all-pass so that the whole loop, its filters included,
        lasts exactly one period of `hz`. */
    static void tuneLoop (ResonatorString& s, double hz, double sampleRate);
    void clearKey (int key) noexcept;
    /** Runs `G` strings side by side over a chunk, adding their outputs in key order: the
        strings' recursions are latency-bound, so several in one loop overlap. */
    template <int G, bool withPartials>
    void runStrings (const int* keys, const float* excitation, int n, float* left, float* right) noexcept;
    static void runOctave (OctaveString& octave, const float* excitation, int n, float panLeft, float panRight,
                           float* left, float* right) noexcept;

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
};
