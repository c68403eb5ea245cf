#pragma once

#include "sampler/SampleArena.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The auxiliary sample sets that one library load builds on the load thread and publishes,
    complete, to the sample players. They are plain heap records: whoever holds one owns it, and
    with it the arena its buffers are placed in (each set has its own, so a set that a later load
    leaves in place keeps only its own memory). */

/** Register of a mechanical-noise or felt sample, from its file name. */
enum class SampleRegister : int
{
    low = 0,
    mid = 1,
    high = 2
};

/** Kinds of mechanical noise; pedal-down and pedal-up both load as pedal. */
enum class NoiseKind : int
{
    hammer = 0,
    keyDown = 1,
    keyUp = 2,
    pedal = 3
};

struct NoiseSample
{
    juce::AudioBuffer<float> buffer; // 1..8 channels
    double sampleRate = 0.0;         // as the file's reader reports it
};

/** One noise list: exactly three register lists (index = SampleRegister) once its folder loaded;
    no register lists at all when the folder was missing (players treat that as empty). */
using NoiseList = std::vector<std::vector<NoiseSample>>;

struct MechanicalNoiseSet
{
    SampleArena::Ptr arena; // the buffers' memory (null: they have their own)
    NoiseList hammer, keyDown, keyUp, pedal, pedalUp;
    bool loaded = false;
};

struct MovementLoopSet
{
    SampleArena::Ptr arena;                          // the buffers' memory (null: they have their own)
    std::array<juce::AudioBuffer<float>, 3> buffers; // low, mid, high
    std::array<bool, 3> loaded { false, false, false };
    double sampleRate = 96000.0;
};

struct FeltSample
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 96000.0;
    int referenceNote = 60; // 36 low, 60 mid, 84 high
};

struct FeltSampleSet
{
    static constexpr int numRegisters = 3;
    static constexpr int numBands = 5;

    SampleArena::Ptr arena; // the buffers' memory (null: they have their own)

    /** lists[register][velocity band] */
    std::array<std::array<std::vector<FeltSample>, numBands>, numRegisters> lists;
    bool loaded = false;
};

struct ReleaseSample
{
    std::array<juce::AudioBuffer<float>, 3> mics; // close, overhead, room
    std::array<bool, 3> present { false, false, false };
    int velocity = 0;
    double sampleRate = 96000.0;
};

struct ReleaseTable
{
    SampleArena::Ptr arena; // the buffers' memory (null: they have their own)

    /** One list per MIDI note, sorted by ascending velocity. */
    std::array<std::vector<ReleaseSample>, 128> notes;
    bool loaded = false;
};
