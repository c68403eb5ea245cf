#pragma once

#include "sampler/BankBuilder.h"
#include "sampler/ColourInputs.h"
#include "sampler/FeltPlayer.h"
#include "sampler/LibraryLayout.h"
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/MovementLoopHolder.h"
#include "sampler/PianoSound.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/PianoVoice.h"
#include "sampler/ReleaseSamplePlayer.h"
#include "sampler/SampleSets.h"
#include "sampler/StreamingManager.h"
#include "sampler/StretchTable.h"
#include "sampler/VelocityCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TextureNotes;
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

    using SoundArray = juce::ReferenceCountedArray<juce::SynthesiserSound>;

    /** The sounds and auxiliary sample sets that one library load produces. Whoever publishes a set
        takes it out first; whatever is still here when the result goes is freed with it. */
    struct LoadResult
    {
        LoadResult() = default;
        ~LoadResult() = default; // felt, movement, release, mechanical, then the sounds

        void resetMechanicalNoises (std::unique_ptr<MechanicalNoiseSet> set = {}) { mechanicalNoises = std::move (set); }
        void resetReleaseTable (std::unique_ptr<ReleaseTable> table = {}) { releaseTable = std::move (table); }
        void resetMovementLoops (std::unique_ptr<MovementLoopSet> set = {}) { movementLoops = std::move (set); }
        void resetFeltSet (std::unique_ptr<FeltSampleSet> set = {}) { feltSet = std::move (set); }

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

    /** The library load thread ("SampleLoader"): builds a complete new sound set, lines up the
        microphones, swaps the sounds into the synthesiser and publishes the auxiliary sets. */
    class LoadThread : public juce::Thread
    {
    public:
        LoadThread (SamplerEngine& owner, const juce::File& folder, const juce::String& primaryBank);

        /** Asks the load to stop and waits for it without a time limit: a load is never killed. */
        ~LoadThread() override;

        void run() override;

        /** Waits for a thread to end, however long it takes, noting every two seconds that it is
            still running. A load thread is never killed: it could leave a file or the sound set half-made. */
        static void waitUntilFinished (juce::Thread& thread);

        SamplerEngine* engine = nullptr;
        juce::File libraryFolder;
        juce::String bankName;

    private:
        /** Loads a flat library (files like C4v3 directly in the folder) into `result`: mono close
            sounds and the mechanical noises beside the folder. True when at least one sound was made
            and no exit was asked. */
        bool loadFlatLibrary (LoadResult& result);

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
        round-robin count (at least 1), or 0 when the folder has no usable file or an exit was asked.
        Streamed preloads go to `arena` (the load's), or to one of the bank's own. */
    int buildBankSounds (const juce::File& folder, SampleBank bank, bool streamed, SoundArray& sounds, juce::Thread* thread,
                         SampleArena* arena = nullptr);

    /** Builds the sound of entry `index` into its result slot, opening files with `formats`; the
        pool's workers call it. */
    void buildSound (BankBuildContext& context, int index, juce::AudioFormatManager& formats);

    /** Swaps the result's sounds into the synthesiser under its lock (all notes off), then hands
        the result's auxiliary sets to the players. Replaced sounds are released here, never on the
        audio thread. Load thread. */
    void swapIn (LoadResult& result);

    /** The hammer, key and pedal noises of a mechanical folder; null when nothing loaded. */
    static std::unique_ptr<MechanicalNoiseSet> loadMechanicalNoises (const juce::File& folder, juce::AudioFormatManager& formats,
                                                                     juce::Thread* thread);

    //==========================================================================
    // Wiring (message thread, once, before any block)

    /** The texture player the voices start texture notes on and the synthesiser releases them on;
        null for none. Handed to the synthesiser here. */
    void setTexturePlayer (TextureNotes* player) noexcept;

    /** The tuning every voice reads its ratios through; null for equal temperament. */
    void setMicrotuning (MicrotuningManager* tuning) noexcept;
    MicrotuningManager* getMicrotuning() const noexcept { return voiceResources.microtuning; }

    /** The microphones the next load reads (bits of LibraryLayout's mic indices). */
    void setMicMask (juce::int32 mask) noexcept { micMask.store (mask); }
    juce::int32 getMicMask() const noexcept { return micMask.load (std::memory_order_relaxed); }

    /** Whether voices start a little way into their samples (the default); tests turn it off for
        sample-exact starts. */
    void setRandomStartOffset (bool on) noexcept { randomStartOffset = on; }
    bool getRandomStartOffset() const noexcept { return randomStartOffset; }

    //==========================================================================
    // Status (any thread)

    /** True from loadLibrary until the load thread's run ends. */
    bool isLoading() const noexcept { return loading.load(); }

    /** The running load's progress, 0..1 (1 once it ended). */
    float getProgress() const noexcept { return progress.load(); }

    /** The number of sounds the last completed load swapped in. */
    int getSoundCount() const noexcept { return soundCount.load(); }

    /** True while the loaded sounds come from the bank-and-microphone layout (separate microphones). */
    bool isStructuredLibrary() const noexcept { return structuredLibrary.load (std::memory_order_relaxed); }

    /** True once a load was started (message thread). */
    bool hasLoadThread() const noexcept { return loadThread != nullptr; }

    /** True while the synthesiser's MPE zone is enabled. */
    bool isMpeActive() const noexcept { return synthesiser.isMpeActive(); }

    //==========================================================================
    // The block (audio thread)

    /** The piano's values for one block, as the block processing reads them from the parameters. */
    struct PianoBlock
    {
        PianoSynthesiser::BlockSettings synthesiser;          // bank choice, una corda, pedal noise, MPE
        PianoVoice::BlockSettings voices;                     // every voice's; the bend range, jitter and mic targets are the engine's
        float velocityHandleX = 0.5f, velocityHandleY = 0.5f; // the velocity curve's handle
        float stretchTuning = 0.0f;                           // "stretchTuning"
        // The microphone faders as linear gains, heard with separate microphones
        std::array<float, PianoVoice::numMics> microphoneGains { 1.0f, 0.0f, 0.0f };
        bool movementOn = false;
        float movementVolume = 0.0f;
        int movementIntensity = 0; // the "movementIntensity" choice
    };

    /** Offline (`offline` set), waits until every stream holds the data the next `numSamples`
        samples read; a realtime block goes on with what the streamer has. */
    void waitForStreams (bool offline, int numSamples) noexcept;

    /** Renders the piano's block into `buffer`, adding to what it holds. Under one hold of the
        synthesiser's lock (a library swap stops every voice, and so every player's notes, under
        it): the block's values into the synthesiser and the voices (the velocity curve and the
        stretch table rebuilt when their values moved), the synthesiser over the block's MIDI, then
        the mechanical-noise, felt and release-sample players. After the lock, the player-movement
        loops, which a played note-on (not a raindrop) excites. Returns the pedal and key state
        the synthesiser left, taken under the lock. */
    ColourInputs renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const PianoBlock& block) noexcept;

    //==========================================================================
    // Set up (host thread, while no block runs)

    /** The lock the block renders under; hold it to prepare or render a player the voices start. */
    const juce::CriticalSection& getLock() const noexcept { return synthesiser.getLock(); }

    /** A linear velocity curve and no stretch until a block builds the tables from its values.
        Their caches go with them, so the next block rebuilds both whatever its values. */
    void resetTables() noexcept;

    /** The raindrop generator's tables (per-note pan and level) the synthesiser reads as each
        raindrop note starts. */
    void setRaindropTables (const float* pan, const float* level) noexcept { synthesiser.setRaindropTables (pan, level); }

    /** The voice limit of the CPU eco mode (32) or the full one (48); any thread. */
    void setEcoMode (bool eco) noexcept;

    /** Stops the disk streamer, waiting for it; the next preparation starts it again. */
    void stopStreaming();

    /** Test and offline-render hook: reseeds every voice's random generators from `seed`, voice
        i from seed x numVoices + i. */
    void seedVoices (uint64_t seed) noexcept;

    //==========================================================================
    // Views (the interface, the tools and the tests read them)

    const PianoSynthesiser& getSynthesiser() const noexcept { return synthesiser; }
    const MechanicalNoisePlayer& getMechanicalPlayer() const noexcept { return mechanicalPlayer; }
    const MovementLoopHolder& getMovementHolder() const noexcept { return movementHolder; }
    const FeltPlayer& getFeltPlayer() const noexcept { return feltPlayer; }
    const ReleaseSamplePlayer& getReleasePlayer() const noexcept { return releasePlayer; }
    const StreamingManager& getStreaming() const noexcept { return streaming; }
    const VelocityCurve& getVelocityCurve() const noexcept { return velocityCurve; }
    const StretchTable& getStretchTable() const noexcept { return stretchTable; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Voice `index` (0..numVoices - 1); null before createVoices. */
    const PianoVoice* getVoice (int index) const noexcept { return voices[(size_t) index]; }

private:
    /** Hands the sample players and the texture player to the synthesiser. */
    void connectSynthesiser() noexcept;

    /** The block's values into the synthesiser and every voice, the players' start offsets to the
        block's start. Holding the lock. */
    void applyBlock (const PianoBlock& block) noexcept;

    friend class BankBuilder;              // reports progress and reads the formats and the microphone mask
    friend struct SamplerEngineTestAccess; // the tests drive the playing parts directly

    PianoVoice::Resources voiceResources; // what every voice reaches; outlives the voices
    PianoSynthesiser synthesiser;         // owns the 48 voices and the sounds; destroyed last of the rest
    MechanicalNoisePlayer mechanicalPlayer;
    MovementLoopHolder movementHolder;
    FeltPlayer feltPlayer;
    TextureNotes* texturePlayer = nullptr; // the processor's, handed over at its construction
    ReleaseSamplePlayer releasePlayer;
    StreamingManager streaming;
    juce::AudioFormatManager formatManager;
    double sampleRate = 44100.0;
    std::array<PianoVoice*, numVoices> voices {};
    VelocityCurve velocityCurve;
    StretchTable stretchTable;
    std::atomic<bool> structuredLibrary { false };
    std::atomic<juce::int32> soundCount { 0 };
    std::atomic<juce::int32> micMask { LibraryLayout::allMicsMask };
    std::atomic<bool> loading { false };
    std::atomic<float> progress { 0.0f };
    std::unique_ptr<LoadThread> loadThread; // the last load started; only the message thread touches it
    bool randomStartOffset = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerEngine)
};
