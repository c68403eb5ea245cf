#pragma once

#include "sampler/StreamSlot.h"
#include "sampler/StreamSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** Streams the rest of the piano's samples from disk while their notes play.

    Owns a fixed pool of stream slots (one per voice and microphone) and the "VelmoStreamer"
    thread, which keeps the rings of the slots in use filled ahead of their voices through a small
    cache of open file readers. In offline rendering a few "VelmoDecoder" threads fill
    slots beside it, each with a reader cache of its own, so that a dense render does not wait on
    one thread's decoding: every thread takes the most starved slots first, and a slot is filled by
    one thread at a time (its fill claim). A stream stays with the thread that filled it last,
    whose reader is already in place, unless it starves. The streamer starts the decoders the
    first time it sees the offline mode and ends them when it ends; in real time it works alone.
    Offline, where the block waits for its frames, a stream is kept only a short reach ahead of
    its voice, so little is decoded that no voice plays. FLAC files decode straight into the rings.

    Threads: prepare, stopStreamer, construction and destruction run on the host's thread while
    no block is processed; acquireStream, releaseStream and waitForOfflineData run on the audio
    thread (one caller at a time: the voices hold the synthesiser's lock) and never allocate, lock
    or touch the disk; advanceEpoch comes from the library load thread. No lock is shared with the
    audio thread: slots change hands through a compare-exchanged free-index stack, ring data is
    published by compare-exchange of a slot's write position, and path strings dropped on the
    audio thread are parked in a ring that the streamer empties. */
class StreamingManager
{
public:
    static constexpr int numSlots = 144; // 48 voices x 3 microphones
    static constexpr int numCacheEntries = 160;
    static constexpr int retireRingSize = 256;
    static constexpr int maxFramesPerPass = 131072; // per slot and pass
    static constexpr int ringGuard = 8;             // the writer stays this far behind the reader's frames
    static constexpr int offlineWaitLimitMs = 2000; // an offline block's wait without progress
    static constexpr int offlineWaitStepMs = 5;     // a wait's step when no fill ends sooner
    static constexpr int maxOfflineDecoders = 3;    // decoding threads beside the streamer, offline
    static constexpr int offlineDecoderCacheEntries = 40;
    static constexpr juce::int64 offlineStarvingFrames = 8192; // less buffered: any thread helps
    static constexpr juce::int64 offlineReachDivisor = 2;      // an offline stream reaches half the real-time lookahead
    static constexpr juce::int64 offlineReachBlocks = 4;       // and at least four times what a block waits for
    static constexpr int maxSetAside = 2 + maxOfflineDecoders; // the free slots the filling threads may hold, and one more
    static constexpr int maxFailedReads = 3;                   // failed reads in a row that end a stream

    /** One open file reader of the streamer's cache. */
    struct ReaderCacheEntry
    {
        juce::String path;
        juce::int64 hash = 0;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::uint64 lastUse = 0;
    };

    /** The streamer's thread: runs the function it was given. */
    class StreamerThread : public juce::Thread
    {
    public:
        StreamerThread (const juce::String& name, std::function<void()> loopToRun);
        ~StreamerThread() override;

        void run() override;

    private:
        std::function<void()> loop;
    };

    StreamingManager();
    ~StreamingManager();

    /** Host thread: stores the output rate, creates the slots on the first call and starts the
        streamer thread when none runs. */
    void prepare (double newSampleRate);

    /** Host thread: ends the streamer thread (it is never killed; see the source) and closes
        every cached reader. Slots and what voices hold are left as they are. */
    void stopStreamer();

    /** Audio thread: takes a free slot for `source`, streaming from about `position` on.
        Returns nullptr when every slot is in use or before the first preparation. */
    StreamSlot* acquireStream (const StreamSource& source, juce::int64 position,
                               juce::uint32 epochOfSounds, double speed) noexcept;

    /** Audio thread: hands a slot back; releasing a free slot (or nullptr) does nothing. */
    void releaseStream (StreamSlot* slot) noexcept;

    /** Library load thread: a new set of sounds exists; slots acquired before are no longer filled. */
    void advanceEpoch() noexcept { epoch.fetch_add (1); }
    juce::uint32 getEpoch() const noexcept { return epoch.load(); }

    /** Audio thread, each block: whether the processor renders offline. */
    void setOfflineMode (bool isOffline) noexcept { offlineMode.store (isOffline, std::memory_order_relaxed); }

    /** Audio thread, offline rendering only: waits until every current slot has the frames that
        a block of `numSamples` can consume, giving up once they have made no progress for 2000 ms;
        every slot filled meanwhile wakes it. A stream whose file cannot be opened, or whose reads
        fail three times in a row, has failed and is not waited for. Returns at once in real time. */
    void waitForOfflineData (int numSamples) noexcept;

    /** Audio thread, offline rendering only: fills the slot on the calling thread until it holds
        the frames below `upTo` (or up to its end), waiting only while another thread is filling it.
        False when they cannot be had: the stream failed, is released, of an old library, or made
        no progress for 2000 ms. The render's own readers stay open until stopStreamer. */
    bool fillForRender (StreamSlot& slot, juce::int64 upTo);

    /** Whether the last block rendered offline. */
    bool isOfflineMode() const noexcept { return offlineMode.load (std::memory_order_relaxed); }

    /** Audio thread: a voice played past the data it had (its stream was late, failed or missing). */
    void noteLateStream() noexcept { lateStreams.fetch_add (1, std::memory_order_relaxed); }

    /** The voices that played past their data since construction, in any mode. */
    int getLateStreamCount() const noexcept { return lateStreams.load (std::memory_order_relaxed); }

    //==============================================================================
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getNumSlots() const noexcept { return (int) slots.size(); }
    StreamSlot* getSlot (int slotIndex) const noexcept;
    int getFreeCount() const noexcept { return freeCount.load(); }
    bool isStreamerRunning() const noexcept;

    /** Paths handed to the streamer for release and not yet released. */
    int getNumRetiredPathsWaiting() const noexcept;

    /** Readers held open by the caches. Only meaningful while the streamer is stopped. */
    int getNumOpenReaders() const noexcept;

    /** The formats the streamer opens files with (the framework's basic formats). Register any
        other before the first preparation. */
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    /** Frames the streamer keeps buffered ahead of a reader at `outputRate`. */
    static juce::int64 lookaheadFrames (double outputRate, double speed, bool audible) noexcept;

    /** The cache's path hash: h = h * 101 + code point over the path, wrapping in 64 bits. */
    static juce::int64 hashPath (const juce::String& path) noexcept;

private:
    struct SlotCopy
    {
        juce::uint32 generation = 0;
        juce::String path;
        juce::int64 lengthInSamples = 0;
        juce::int64 startPos = 0;
        double speed = 0.0;
    };

    struct WorkItem
    {
        StreamSlot* slot = nullptr;
        juce::int64 key = 0;
    };

    /** The open readers of one decoding thread. */
    struct ReaderCache
    {
        std::vector<ReaderCacheEntry> entries;
        juce::uint64 clock = 0;
    };

    void streamerLoop();
    void collectWork (std::vector<WorkItem>& work, juce::uint32 passEpoch, bool clearFreePaths);
    void fillWork (const std::vector<WorkItem>& work, juce::uint32 passEpoch, SlotCopy& copy, ReaderCache& cache,
                   bool offline, int filler);
    void startOfflineDecoders();
    void endOfflineDecoders();
    void decoderLoop (int decoderIndex, ReaderCache& cache);
    void releaseRetiredPaths() noexcept;
    void fillSlot (StreamSlot& slot, juce::uint32 passEpoch, SlotCopy& copy, ReaderCache& cache, bool offline,
                   juce::int64 atLeast = 0);

    /** The frame a fill of the copied stream reads up to, from its reader at `r` and its writer at
        `w`; nothing when the stream holds enough for now. */
    std::optional<juce::int64> fillTarget (const SlotCopy& copy, juce::int64 r, juce::int64 w, juce::int64 lookahead,
                                           bool offline) const noexcept;

    /** Reads and publishes chunks from `from` towards `target`, at most one pass's frames; `finalWrite`
        follows each publication. False when the fill ends early (an exit, a failed read, the slot
        changed hands): the pass is then done with the slot. */
    bool readAhead (juce::AudioFormatReader& reader, StreamSlot& slot, juce::uint32 generation, juce::int64 from,
                    juce::int64 target, juce::int64& finalWrite);

    /** A read of the stream failed: it is tried again next pass, unless the reads keep failing. */
    void noteFailedRead (StreamSlot& slot, juce::uint32 generation) noexcept;

    /** Moves the write position over a chunk read into the ring; false (and undone) when the slot
        changed hands. */
    bool publishChunk (StreamSlot& slot, juce::uint32 generation, juce::int64 frame, int numFrames) noexcept;

    /** Whether the slot still holds the stream of that generation. */
    static bool stillOwned (const StreamSlot& slot, juce::uint32 generation) noexcept
    {
        return slot.generation.load() == generation && ! slot.released.load();
    }

    bool copyDescription (StreamSlot& slot, SlotCopy& copy);
    void clearFreePath (StreamSlot& slot) noexcept;
    void markFailed (StreamSlot& slot, juce::uint32 generation) noexcept;
    bool readChunk (juce::AudioFormatReader& reader, StreamSlot& slot, juce::int64 frame, int numFrames);
    juce::AudioFormatReader* findReader (const juce::String& path, ReaderCache& cache);
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);

    StreamSlot* popFreeSlot() noexcept;
    void pushFreeIndex (int slotIndex) noexcept;

    //==============================================================================
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<juce::uint32> epoch { 1 };
    std::vector<std::unique_ptr<StreamSlot>> slots;
    std::array<std::atomic<juce::int32>, numSlots> freeStack {};
    std::atomic<juce::int32> freeCount { 0 };
    juce::AudioFormatManager formatManager;
    ReaderCache readerCache; // the streamer's own
    std::array<juce::String, retireRingSize> retiredPaths;
    std::atomic<juce::uint32> retireWrite { 0 }, retireRead { 0 };
    std::unique_ptr<StreamerThread> streamerThread;
    juce::WaitableEvent wakeEvent { false };
    juce::WaitableEvent filledEvent { false }; // offline: a slot was filled, data may have arrived

    // Offline decoding: started and ended by the streamer thread, which alone touches the two
    // vectors while it runs.
    std::array<std::atomic<bool>, numSlots> fillClaims {};          // a thread is filling the slot
    std::array<std::atomic<juce::uint64>, numSlots> lastFillers {}; // offline: generation << 8 | filler
    std::array<juce::WaitableEvent, maxOfflineDecoders> decoderWakeEvents;
    std::atomic<bool> decodersEnding { false };
    std::vector<std::unique_ptr<ReaderCache>> decoderCaches;
    std::vector<std::unique_ptr<StreamerThread>> decoders;
    std::atomic<bool> exitFlag { false };
    std::atomic<bool> offlineMode { false };
    std::atomic<juce::int64> offlineNeed { 0 }; // offline: the frames past its reader that a stream's next block may take
    ReaderCache renderCache;                    // offline: the render thread's own readers
    SlotCopy renderCopy;
    std::atomic<int> lateStreams { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingManager)
};
