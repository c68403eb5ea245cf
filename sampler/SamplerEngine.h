#pragma once

#include "sampler/FeltPlayer.h"
#include "sampler/LibraryLayout.h"
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/MovementLoopHolder.h"
#include "sampler/PianoSound.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/ReleaseSamplePlayer.h"
#include "sampler/SampleSets.h"
#include "sampler/StreamingManager.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TexturePlayer;
class PianoVoice;
class MicrotuningManager;

/** The sampler engine: finds and loads the sample library and owns the piano's playing parts
    (sample players, disk streaming) together with the tables and status values that the block
    processing and the interface read.

    Threads: construction and destruction on the message thread; the loading routines on the
    library load thread, a large bank's sounds on a pool of worker threads ("Pool"); the status
    atomics are read by the interface's timer. */
class SamplerEngine
{
public:
    static constexpr int numVoices = 48;
    static constexpr int poolThreshold = 64;   // a bank of this many files or more is built in parallel
    static constexpr int maxPoolWorkers = 8;

    using SoundArray = juce::ReferenceCountedArray<juce::SynthesiserSound>;

    /** The sounds and auxiliary sample sets that one library load produces. Whoever publishes a set
        takes it out first; whatever is still here when the result goes is freed with it. */
    struct LoadResult
    {
        LoadResult() = default;
        ~LoadResult() = default; // felt, movement, release, mechanical, then the sounds

        void resetMechanicalNoises (std::unique_ptr<MechanicalNoiseSet> set = {}) { mechanicalNoises = std::move (set); }
        void resetReleaseTable (std::unique_ptr<ReleaseTable> table = {})         { releaseTable = std::move (table); }
        void resetMovementLoops (std::unique_ptr<MovementLoopSet> set = {})       { movementLoops = std::move (set); }
        void resetFeltSet (std::unique_ptr<FeltSampleSet> set = {})               { feltSet = std::move (set); }

        SoundArray sounds;
        std::unique_ptr<MechanicalNoiseSet> mechanicalNoises;
        std::unique_ptr<ReleaseTable> releaseTable;
        std::unique_ptr<MovementLoopSet> movementLoops;
        std::unique_ptr<FeltSampleSet> feltSet;
        bool complete = false;
        int maxRoundRobin = 0;
        bool hasSustainPedal = false;
        bool hasUnaCorda = false;
        bool hasHalfSpeed = false;
        bool hasVinyl = false;

        JUCE_DECLARE_NON_COPYABLE (LoadResult)
    };

    /** One parsed close-microphone file of a bank; a sibling's path is empty when that microphone has no file. */
    struct BankFileEntry
    {
        juce::File closeFile, overheadFile, roomFile;
        int note = 0, velocity = 0, roundRobin = 0;
    };

    /** Inclusive (low, high) range per recorded note or velocity. */
    using RangeTable = std::map<int, std::pair<int, int>>;

    /** What every build of one sound of a bank shares. Each result slot is written by one builder only. */
    struct BankBuildContext
    {
        std::vector<BankFileEntry> entries;
        RangeTable noteTable, velocityTable;
        bool streaming = true;
        SamplerEngine* engine = nullptr;
        SampleBank bank = SampleBank::normal;
        std::vector<PianoSound::Ptr> results;
        std::atomic<int> done { 0 };
        juce::Thread* thread = nullptr;
        int total = 0;
    };

    /** The library load thread ("SampleLoader"): builds a complete new sound set, lines up the
        microphones, swaps the sounds into the synthesiser and publishes the auxiliary sets. */
    class LoadThread : public juce::Thread
    {
    public:
        LoadThread (SamplerEngine& owner, const juce::File& folder, const juce::String& primaryBank);

        /** Asks the load to stop and waits for it without a time limit: a load is never killed. */
        ~LoadThread() override;

        void run() override;

        SamplerEngine* engine = nullptr;
        juce::File libraryFolder;
        juce::String bankName;

    private:
        JUCE_DECLARE_NON_COPYABLE (LoadThread)
    };

    /** One parsed file of the flat layout. */
    struct FlatFileEntry
    {
        juce::File file;
        juce::int32 note = 0, layer = 0;
    };

    SamplerEngine();
    ~SamplerEngine();

    /** Message thread, once: creates the voices, which the synthesiser owns for the whole run. */
    void createVoices();

    /** Message thread: the piano at a new rate: the synthesiser (which tells every voice), the
        sample players and the disk streaming (slots on the first preparation, a streamer thread
        whenever none runs). The players are prepared under the synthesiser's lock, as they are
        rendered: a library swap on the load thread releases their notes under it. All but the
        noise player fall back to 48000 Hz for a rate of 0 or less. */
    void prepare (double rate);

    /** Message thread: stops a running load (waiting for it) and starts a new one in the background. */
    void loadLibrary (const juce::File& folder);

    /** Message thread: asks a running load to stop and waits for it to end, however long that takes. */
    void stopLoading();

    /** Searches the usual places for the sample library; an empty path when none is found. */
    static juce::File findLibraryFolder();

    //==========================================================================
    // Loading (library load thread)

    /** Loads the banks of a structured library and its auxiliary sets into `result`. True when not
        asked to exit and sounds were made. `thread` (may be null) is checked for exit requests. */
    bool loadBanks (const juce::File& root, const juce::String& bankName, LoadResult& result, juce::Thread* thread);

    /** Builds the sounds of one bank folder and appends them to `sounds`. Returns the bank's
        round-robin count (at least 1), or 0 when the folder has no usable file or an exit was asked. */
    int buildBankSounds (const juce::File& folder, SampleBank bank, bool streamed, SoundArray& sounds, juce::Thread* thread);

    /** Builds the sound of entry `index` into its result slot, opening files with `formats`. */
    void buildSound (BankBuildContext& context, int index, juce::AudioFormatManager& formats);

    /** Loads a flat library (files like C4v3 directly in the folder) into `result`: mono close
        sounds and the mechanical noises beside the folder. True when at least one sound was made
        and no exit was asked. */
    bool loadFlatLibrary (const juce::File& folder, LoadResult& result, juce::Thread* thread);

    /** Sets the overhead and room time offsets of every sound with two or more microphones from
        the onsets of the loud recordings (see the source for the rule). */
    static void alignMicrophones (const SoundArray& sounds);

    /** Swaps the result's sounds into the synthesiser under its lock (all notes off), then hands
        the result's auxiliary sets to the players. Replaced sounds are released here, never on the
        audio thread. Load thread. */
    void swapIn (LoadResult& result);

    /** The hammer, key and pedal noises of a mechanical folder; null when nothing loaded. */
    static std::unique_ptr<MechanicalNoiseSet> loadMechanicalNoises (const juce::File& folder, juce::AudioFormatManager& formats,
                                                                     juce::Thread* thread);

    //==========================================================================
    // Rules, public for the tests

    /** Ranges of sorted distinct keys meeting in the middle; the lowest starts at `lowest`. The highest
        ends at 127, or at min(key, 115) + 12 when `pedalTop` (the sustain-pedal bank's velocities). */
    static RangeTable rangeTable (const std::vector<int>& sortedKeys, int lowest, bool pedalTop);

    /** Pool size for a bank of `numEntries` on a machine with `logicalProcessors`; 0 when it is
        built on the calling thread. */
    static int poolWorkers (int numEntries, int logicalProcessors) noexcept;

    /** The level factor that brings a sustain-pedal recording to the normal one; none when either
        lacks a clear onset or less than 256 frames follow it. */
    static std::optional<float> levelMatchGain (const juce::AudioBuffer<float>& pedal, const juce::AudioBuffer<float>& normal);

    /** Sets micGain of every sustain-pedal sound that has a normal round-robin-1 counterpart. */
    static void matchSustainPedalLevels (const SoundArray& sounds);

    /** Register of a mechanical-noise or felt sample from its lower-cased base name. */
    static SampleRegister registerOf (const juce::String& lowerCaseName);

    /** Velocity band 0..4 of a felt sample from its lower-cased base name. */
    static int feltBandOf (const juce::String& lowerCaseName);

    /** A reader for a sample file, or null when it cannot be opened, its audio data is shorter
        than its header says (a truncated download or copy), or a WAV chunk runs past its end. */
    static std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file);

    //==========================================================================
    PianoSynthesiser synthesiser;   // owns the 48 voices and the sounds; destroyed last
    MechanicalNoisePlayer mechanicalPlayer;
    MovementLoopHolder movementHolder;
    FeltPlayer feltPlayer;
    TexturePlayer* texturePlayer = nullptr;   // the processor's, handed over at its construction
    ReleaseSamplePlayer releasePlayer;
    StreamingManager streaming;
    juce::AudioFormatManager formatManager;
    double sampleRate = 44100.0;
    std::array<PianoVoice*, numVoices> voices {};
    std::array<float, 128> velocityCurve {};
    std::array<float, 2> velocityCurveHandle { -1.0f, -1.0f };
    std::array<float, 128> stretchTable {};
    float stretchAmount = -1.0f;
    std::atomic<bool> structuredLibrary { false };
    std::atomic<juce::int32> soundCount { 0 };
    MicrotuningManager* tuning = nullptr;
    std::atomic<juce::int32> micMask { LibraryLayout::allMicsMask };
    std::atomic<bool> loading { false };
    std::atomic<float> progress { 0.0f };
    std::unique_ptr<LoadThread> loadThread;   // the last load started; only the message thread touches it
    bool randomStartOffset = true;

private:
    class BuildWorker;

    void buildWithPool (BankBuildContext& context);
    std::unique_ptr<MovementLoopSet> loadMovementLoops (const juce::File& folder, juce::Thread* thread);
    std::unique_ptr<FeltSampleSet> loadFeltSet (const juce::File& folder, juce::Thread* thread);
    std::unique_ptr<ReleaseTable> loadReleaseTable (const juce::File& folder, juce::Thread* thread);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerEngine)
};
