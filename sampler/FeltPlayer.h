#pragma once

#include "sampler/SampleSets.h"
#include "sampler/SlotPlayer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

/** The first non-empty felt list for a velocity band (0..4): the mid register first, searching
    from the band down to 0 and then up to 4, then the low register, then the high register.
    Gives the list's register and band, or null when the set (or every list) is empty. */
const std::vector<FeltSample>* pickFeltBand (const FeltSampleSet* set, int band, int& outRegister, int& outBand) noexcept;

/** One of the felt player's slots: a felt sample playing, its tone shelf and its release fade. */
struct FeltSlot
{
    bool active = false;
    int startDelay = 0;
    const FeltSample* sample = nullptr;
    double position = 0.0;
    double step = 1.0;
    float gain = 0.0f;      // decays per frame once the note is released
    float shelfGain = 0.0f; // boost (or cut) of the part above 450 Hz; 0 = none
    float shelfCoefficient = 0.0f;
    float shelfStateLeft = 0.0f, shelfStateRight = 0.0f;
    int note = -1;
    float velocity = 0.0f; // 0..1
    float releaseCoefficient = 1.0f;
    int fadeInLength = 0; // frames
    int framesPlayed = 0;
};

/** Plays the felt layer in twelve fixed slots. Voices choose the samples (pickFeltBand,
    nextIndex) and start them on the audio thread; a note's slots fade away once its key is
    released. Everything but publish runs on the audio thread and never allocates, frees or waits. */
class FeltPlayer : public SlotPlayer<FeltSampleSet, FeltSlot, 12>
{
public:
    static constexpr int numLists = FeltSampleSet::numRegisters * FeltSampleSet::numBands;

    FeltPlayer() : SlotPlayer (fallbackSampleRate) {}

    /** Called while no block is processed: sets the output rate (48000 for none) and silences every slot. */
    void prepare (double newSampleRate);

    void renderBlock (juce::AudioBuffer<float>& buffer) noexcept;

    /** Round-robin position in one list: advances its counter modulo listSize and returns it. */
    int nextIndex (int reg, int band, int listSize) noexcept;

    /** Advances the shared random generator and returns its new state. */
    uint32_t nextRandom() noexcept;

    /** Starts a felt sample of the current set; step is source frames per output frame. */
    void startSample (const FeltSample& sample, int note, float gain, double step, float toneDb, float velocity) noexcept;

    /** Starts the felt layer of a note at velocity `velocity` (0..1) and level `level` ("feltVolume"
        squared): the current set's bands on either side of the velocity, crossfaded, each sample
        shifted towards the note, with a little random gain, pitch and tone. */
    void startLayer (int note, float velocity, float level) noexcept;

    /** Lets every slot of the note fade out (0.25 s to 0.45 s, longer for louder notes). */
    void releaseNote (int note) noexcept;

    uint32_t getRandomState() const noexcept { return randomState; }

private:
    std::array<uint8_t, numLists> listCounters {};
    uint32_t randomState = 22222;

    JUCE_DECLARE_NON_COPYABLE (FeltPlayer)
};
