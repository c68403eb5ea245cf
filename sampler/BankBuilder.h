#pragma once

#include "sampler/LibraryLayout.h"
#include "sampler/PianoSound.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class SamplerEngine;

/** One parsed close-microphone file of a bank; a sibling's path is empty when that microphone has no file. */
struct BankFileEntry
{
    juce::File closeFile, overheadFile, roomFile;
    int note = 0, velocity = 0, roundRobin = 0;
};

/** What every build of one sound of a bank shares. Each result slot is written by one builder only. */
struct BankBuildContext
{
    /** Inclusive (low, high) range per recorded note or velocity. */
    using RangeTable = std::map<int, std::pair<int, int>>;

    std::vector<BankFileEntry> entries;
    RangeTable noteTable, velocityTable;
    bool streaming = true;
    SamplerEngine* engine = nullptr;
    SampleBank bank = SampleBank::normal;
    std::vector<PianoSound::Ptr> results;
    SampleArena::Ptr arena; // where the streamed sounds' preloads go
    std::atomic<int> done { 0 };
    juce::Thread* thread = nullptr;
    int total = 0;
};

/** Turns one bank folder of the library into sounds: lists and parses the close-microphone files,
    finds each one's overhead and room recordings, works out which notes and velocities each sound
    answers from its neighbours and builds the sounds, a large bank on the worker pool. Reads the
    engine's microphone mask and writes its load progress. Library load thread (and the pool's
    workers for the sounds themselves). */
class BankBuilder
{
public:
    using RangeTable = BankBuildContext::RangeTable;
    using SoundArray = juce::ReferenceCountedArray<juce::SynthesiserSound>;

    explicit BankBuilder (SamplerEngine& engine) noexcept : owner (engine) {}

    /** Builds the sounds of one bank folder and appends them to `sounds`. Returns the bank's
        round-robin count (at least 1), or 0 when the folder has no usable file or an exit was asked.
        Streamed sounds place their preloads in `arena` (the load's), or in one of the bank's own. */
    int buildBankSounds (const juce::File& folder, SampleBank bank, bool streamed, SoundArray& sounds, juce::Thread* thread,
                         SampleArena* arena = nullptr);

    /** Builds the sound of entry `index` into its result slot, opening files with `formats`. */
    void buildSound (BankBuildContext& context, int index, juce::AudioFormatManager& formats);

    /** Ranges of sorted distinct keys meeting in the middle; the lowest starts at `lowest`. The highest
        ends at 127, or at min(key, 115) + 12 when `pedalTop` (the sustain-pedal bank's velocities). */
    static RangeTable rangeTable (const std::vector<int>& sortedKeys, int lowest, bool pedalTop);

private:
    /** A sound that streams: the preloads of its microphones go into the context's arena. */
    static PianoSound::Ptr makeStreamedSound (const BankBuildContext& context, const BankFileEntry& entry,
                                              juce::AudioFormatReader& closeReader, juce::AudioFormatManager& formats, int mask);

    /** A sound held whole in memory. */
    static PianoSound::Ptr makeLoadedSound (const BankBuildContext& context, const BankFileEntry& entry,
                                            juce::AudioFormatReader& closeReader, juce::AudioFormatManager& formats, int mask);

    /** A reader of a sibling microphone's file; null when the mask leaves it out, it has no file or
        the file cannot be opened. Its reads stop once `thread` is asked to exit. */
    static std::unique_ptr<juce::AudioFormatReader> openSibling (juce::AudioFormatManager& formats, int mask, MicId mic,
                                                                 const juce::File& file, const juce::Thread* thread);

    SamplerEngine& owner;
};
