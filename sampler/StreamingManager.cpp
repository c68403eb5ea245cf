#include "sampler/StreamingManager.h"

#include "sampler/FlacFileReader.h"
#include "sampler/SampleFileOpener.h"
#include "sampler/SampleSanitiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr juce::int64 int64Max = std::numeric_limits<juce::int64>::max();
}

//==============================================================================
StreamingManager::StreamerThread::StreamerThread (const juce::String& name, std::function<void()> loopToRun)
    : juce::Thread (name), loop (std::move (loopToRun))
{
}

StreamingManager::StreamerThread::~StreamerThread() = default;

void StreamingManager::StreamerThread::run()
{
    if (loop)
        loop();
}

//==============================================================================
StreamingManager::StreamingManager()
{
    formatManager.registerBasicFormats();
}

StreamingManager::~StreamingManager()
{
    stopStreamer();
}

void StreamingManager::prepare (double newSampleRate)
{
    sampleRate.store (newSampleRate);

    if (slots.empty())
    {
        // The one big allocation (two rings per slot), made here and never on the audio thread.
        slots.reserve ((size_t) numSlots);

        for (int i = 0; i < numSlots; ++i)
        {
            slots.push_back (std::make_unique<StreamSlot> (i));
            freeStack[(size_t) i].store (i, std::memory_order_relaxed);
        }

        freeCount.store (numSlots);
        readerCache.entries.resize ((size_t) numCacheEntries);
        renderCache.entries.resize ((size_t) offlineDecoderCacheEntries);
    }

    if (streamerThread == nullptr)
    {
        exitFlag.store (false);
        streamerThread = std::make_unique<StreamerThread> ("VelmoStreamer", [this] { streamerLoop(); });
        streamerThread->startThread (juce::Thread::Priority::high);
    }
}

void StreamingManager::stopStreamer()
{
    if (streamerThread != nullptr)
    {
        exitFlag.store (true);
        wakeEvent.signal();
        streamerThread->signalThreadShouldExit();

        // The loop answers the exit flag between chunks, so it ends as soon as the read in progress
        // returns. A read can hang on a slow or failing disk; killing the thread then would leave
        // the reader, its file and the allocator's locks in whatever state they were in, so it is
        // given all the time it needs and the delay is logged.
        while (! streamerThread->waitForThreadToExit (2000))
        {
            juce::Logger::writeToLog ("VelmoStreamer did not stop within 2000 ms; still waiting for its disk read to finish");
            wakeEvent.signal();
        }

        streamerThread.reset();
    }

    for (auto* cache : { &readerCache, &renderCache })
    {
        for (auto& entry : cache->entries)
        {
            entry.reader.reset();
            entry.path = {};
        }
    }
}

//==============================================================================
StreamSlot* StreamingManager::popFreeSlot() noexcept
{
    auto n = freeCount.load();

    for (;;)
    {
        if (n <= 0)
            return nullptr;

        if (freeCount.compare_exchange_weak (n, n - 1))
            return slots[(size_t) freeStack[(size_t) (n - 1)].load (std::memory_order_relaxed)].get();
    }
}

void StreamingManager::pushFreeIndex (int slotIndex) noexcept
{
    auto n = freeCount.load();

    for (;;)
    {
        if (n >= numSlots)
            return;

        freeStack[(size_t) n].store (slotIndex, std::memory_order_relaxed);

        if (freeCount.compare_exchange_weak (n, n + 1))
            return;
    }
}

StreamSlot* StreamingManager::acquireStream (const StreamSource& source, juce::int64 position,
                                             juce::uint32 epochOfSounds, double speed) noexcept
{
    if (slots.empty())
        return nullptr;

    // A free slot that the streamer holds at this instant is still having its (stale) description
    // copied or its path cleared; it is put back and the next free one taken, so the streamer never
    // races this rewrite. The streamer holds one slot at a time, for a few string and field copies
    // (offline, each decoder holds one too).
    // The claim comes first: the streamer holds a slot before it looks for a claim, so one of the
    // two always sees the other.
    // A slot that still holds a path whose release the full ring cannot take (the streamer has
    // not come round for many notes) is put back too: its path may be the last reference.
    const auto w = retireWrite.load (std::memory_order_relaxed);
    const auto r = retireRead.load (std::memory_order_acquire);
    const bool canRetire = (juce::uint32) (w - r) <= (juce::uint32) (retireRingSize - 1);

    int setAside[maxSetAside] {};
    int numSetAside = 0;
    StreamSlot* slot = nullptr;

    while (numSetAside < maxSetAside)
    {
        auto* candidate = popFreeSlot();

        if (candidate == nullptr)
            break;

        candidate->claimed.store (true);

        // Offline a voice never goes without its stream for a full ring: the path is released here.
        if (! candidate->streamerBusy.load() && (canRetire || candidate->path.isEmpty() || offlineMode.load (std::memory_order_relaxed)))
        {
            slot = candidate;
            break;
        }

        candidate->claimed.store (false);
        setAside[numSetAside++] = candidate->index;
    }

    while (numSetAside > 0)
        pushFreeIndex (setAside[--numSetAside]);

    if (slot == nullptr)
        return nullptr;

    const auto start = position < 5 ? (juce::int64) 0 : position - 4;

    // The slot's previous path goes to the streamer for release, so that freeing a string that
    // was the last reference to it never happens here. The entry taken was emptied by the streamer.
    if (canRetire)
    {
        slot->path.swapWith (retiredPaths[w % (juce::uint32) retireRingSize]);
        retireWrite.store (w + 1, std::memory_order_release);
    }

    slot->path = source.path;
    slot->sampleRate = source.sampleRate;
    slot->numChannels = source.numChannels;
    slot->lengthInSamples = source.lengthInSamples;
    slot->speed = speed;
    slot->startPos.store (start, std::memory_order_relaxed);
    slot->epoch.store (epochOfSounds, std::memory_order_relaxed);
    slot->writePos.store (start);
    slot->readPos.store (start);
    slot->lastSample[0] = slot->lastSample[1] = 0.0f;
    slot->lateFade[0] = slot->lateFade[1] = 0;
    slot->failedReads.store (0, std::memory_order_relaxed);

    slot->generation.fetch_add (1);
    slot->needsFill.store (true);
    slot->released.store (false);
    return slot;
}

void StreamingManager::releaseStream (StreamSlot* slot) noexcept
{
    if (slot == nullptr || slot->released.exchange (true))
        return;

    slot->claimed.store (false);

    pushFreeIndex (slot->index);
}

//==============================================================================
void StreamingManager::waitForOfflineData (int numSamples) noexcept
{
    if (! offlineMode.load (std::memory_order_relaxed) || slots.empty())
        return;

    const auto need = (juce::int64) ((float) numSamples * 5.0f) + 16;
    offlineNeed.store (need, std::memory_order_relaxed);
    const auto currentEpoch = epoch.load();
    auto deadline = juce::Time::getMillisecondCounterHiRes() + offlineWaitLimitMs;
    juce::int64 lackingWritten = -1;

    for (;;)
    {
        bool lacking = false;
        juce::int64 written = 0;

        for (auto& slot : slots)
        {
            if (slot->released.load() || slot->epoch.load (std::memory_order_relaxed) != currentEpoch
                || slot->lengthInSamples <= 0 || slot->hasFailed())
                continue;

            const auto wanted = std::min (slot->readPos.load() + need, slot->lengthInSamples);

            if (slot->writePos.load() < wanted)
            {
                // Whichever filling thread comes first takes it.
                slot->needsFill.store (true);
                lastFillers[(size_t) slot->index].store (0, std::memory_order_relaxed);
                lacking = true;
                written += slot->writePos.load();
            }
        }

        if (! lacking)
            return;

        // The limit counts from the last progress of the lacking streams, so that a loaded
        // machine only makes the wait longer; a stream that cannot be read ends it.
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (written != lackingWritten)
        {
            if (lackingWritten >= 0)
                deadline = now + offlineWaitLimitMs;

            lackingWritten = written;
        }
        else if (now >= deadline)
        {
            return;
        }

        // Every filling thread looks now, and each slot filled wakes this wait.
        wakeEvent.signal();

        for (auto& wake : decoderWakeEvents)
            wake.signal();

        filledEvent.wait (offlineWaitStepMs);
    }
}

bool StreamingManager::fillForRender (StreamSlot& slot, juce::int64 upTo)
{
    if (slots.empty())
        return false;

    auto& claim = fillClaims[(size_t) slot.index];
    auto written = slot.writePos.load();
    auto deadline = juce::Time::getMillisecondCounterHiRes() + offlineWaitLimitMs;

    while (written < std::min (upTo, slot.lengthInSamples))
    {
        const auto currentEpoch = epoch.load();

        if (slot.released.load() || slot.epoch.load (std::memory_order_relaxed) != currentEpoch || slot.hasFailed())
            return false;

        // The frames come from this thread's own reader, unless another thread is filling the slot
        // now: then its chunk is waited for.
        if (! claim.exchange (true, std::memory_order_acquire))
        {
            fillSlot (slot, currentEpoch, renderCopy, renderCache, true, upTo);
            claim.store (false, std::memory_order_release);
        }
        else
        {
            filledEvent.wait (1);
        }

        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (slot.writePos.load() != written)
        {
            written = slot.writePos.load();
            deadline = now + offlineWaitLimitMs;
        }
        else if (now >= deadline)
        {
            return false;
        }
    }

    return true;
}

//==============================================================================
StreamSlot* StreamingManager::getSlot (int slotIndex) const noexcept
{
    return juce::isPositiveAndBelow (slotIndex, (int) slots.size()) ? slots[(size_t) slotIndex].get() : nullptr;
}

bool StreamingManager::isStreamerRunning() const noexcept
{
    return streamerThread != nullptr && streamerThread->isThreadRunning();
}

int StreamingManager::getNumRetiredPathsWaiting() const noexcept
{
    return (int) (retireWrite.load() - retireRead.load());
}

int StreamingManager::getNumOpenReaders() const noexcept
{
    const auto openIn = [] (const ReaderCache& cache) {
        return (int) std::count_if (cache.entries.begin(), cache.entries.end(),
                                    [] (const ReaderCacheEntry& e) { return e.reader != nullptr; });
    };

    int count = openIn (readerCache) + openIn (renderCache);

    for (const auto& cache : decoderCaches)
        count += openIn (*cache);

    return count;
}

juce::int64 StreamingManager::lookaheadFrames (double outputRate, double speed, bool audible) noexcept
{
    const auto factor = (double) (audible ? 0.6f : 0.15f);
    const auto s = speed > 0.0 ? std::min (2.0 * speed, 5.0) : 5.0;
    return (juce::int64) (factor * s * outputRate);
}

juce::int64 StreamingManager::hashPath (const juce::String& path) noexcept
{
    juce::uint64 h = 0;

    for (auto p = path.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (juce::uint64) (juce::uint32) p.getAndAdvance();

    return (juce::int64) h;
}

//==============================================================================
void StreamingManager::streamerLoop()
{
    if (exitFlag.load())
        return;

    std::vector<WorkItem> work;
    work.reserve ((size_t) numSlots);
    SlotCopy copy;

    for (;;)
    {
        wakeEvent.wait (2);

        if (exitFlag.load())
            break;

        releaseRetiredPaths();

        const auto passEpoch = epoch.load();
        collectWork (work, passEpoch, true);

        const bool offline = offlineMode.load (std::memory_order_relaxed);

        if (offline && decoders.empty())
            startOfflineDecoders();

        fillWork (work, passEpoch, copy, readerCache, offline, 0);
    }

    endOfflineDecoders();
}

void StreamingManager::collectWork (std::vector<WorkItem>& work, juce::uint32 passEpoch, bool clearFreePaths)
{
    work.clear();

    for (auto& slotPtr : slots)
    {
        auto& slot = *slotPtr;

        if (slot.released.load())
        {
            // Not while a decoder still copies the description it took before the release.
            auto& claim = fillClaims[(size_t) slot.index];

            if (clearFreePaths && ! claim.exchange (true, std::memory_order_acquire))
            {
                clearFreePath (slot);
                claim.store (false, std::memory_order_release);
            }

            continue;
        }

        if (! slot.needsFill.load()
            || slot.epoch.load (std::memory_order_relaxed) != passEpoch)
            continue;

        juce::int64 key;

        if (slot.audible.load())
        {
            const auto r = slot.readPos.load();
            key = r > slot.startPos.load (std::memory_order_relaxed) ? slot.writePos.load() - r : int64Max;
        }
        else
        {
            key = int64Max - 1;
        }

        work.push_back ({ &slot, key });
    }

    // The most starved playing streams first, then silent microphones, then voices that still
    // play their preloaded start.
    std::sort (work.begin(), work.end(), [] (const WorkItem& a, const WorkItem& b) { return a.key < b.key; });
}

void StreamingManager::fillWork (const std::vector<WorkItem>& work, juce::uint32 passEpoch, SlotCopy& copy,
                                 ReaderCache& cache, bool offline, int filler)
{
    for (auto& item : work)
    {
        if (exitFlag.load())
            break;

        const auto index = (size_t) item.slot->index;
        const auto stamp = ((juce::uint64) item.slot->generation.load() << 8) | (juce::uint64) (filler + 1);

        // Offline, another thread's stream is left to it (a reader of this thread would have to
        // seek to it) unless it starves.
        if (offline)
        {
            const auto last = lastFillers[index].load (std::memory_order_relaxed);

            if ((last >> 8) == (stamp >> 8) && last != stamp && item.key >= offlineStarvingFrames)
                continue;
        }

        // A slot that another thread is filling is left to it; its needsFill stays as it is.
        auto& claim = fillClaims[index];

        if (claim.exchange (true, std::memory_order_acquire))
            continue;

        fillSlot (*item.slot, passEpoch, copy, cache, offline);
        claim.store (false, std::memory_order_release);

        if (offline)
        {
            lastFillers[index].store (stamp, std::memory_order_relaxed);
            filledEvent.signal();
        }
    }
}

void StreamingManager::startOfflineDecoders()
{
    // Two cores stay for the block thread and the streamer itself.
    const auto count = juce::jlimit (0, maxOfflineDecoders, juce::SystemStats::getNumCpus() - 2);
    decodersEnding.store (false);

    for (int i = 0; i < count; ++i)
    {
        decoderCaches.push_back (std::make_unique<ReaderCache>());
        decoderCaches.back()->entries.resize ((size_t) offlineDecoderCacheEntries);
        auto* cache = decoderCaches.back().get();
        decoders.push_back (std::make_unique<StreamerThread> ("VelmoDecoder", [this, i, cache] { decoderLoop (i, *cache); }));

        if (! decoders.back()->startThread())
        {
            decoders.pop_back();
            decoderCaches.pop_back();
            break;
        }
    }
}

void StreamingManager::endOfflineDecoders()
{
    decodersEnding.store (true);

    for (auto& wake : decoderWakeEvents)
        wake.signal();

    // A decoder ends between chunks, as the streamer does; its read in progress is waited for.
    for (auto& decoder : decoders)
        decoder->stopThread (-1);

    decoders.clear();
    decoderCaches.clear(); // closes their readers
}

void StreamingManager::decoderLoop (int decoderIndex, ReaderCache& cache)
{
    std::vector<WorkItem> work;
    work.reserve ((size_t) numSlots);
    SlotCopy copy;

    for (;;)
    {
        decoderWakeEvents[(size_t) decoderIndex].wait (2);

        if (decodersEnding.load() || exitFlag.load())
            return;

        // Back in real time the streamer works alone; free slots are the streamer's to tidy.
        if (! offlineMode.load (std::memory_order_relaxed))
            continue;

        const auto passEpoch = epoch.load();
        collectWork (work, passEpoch, false);
        fillWork (work, passEpoch, copy, cache, true, decoderIndex + 1);
    }
}

void StreamingManager::releaseRetiredPaths() noexcept
{
    const auto w = retireWrite.load (std::memory_order_acquire);

    for (auto i = retireRead.load (std::memory_order_relaxed); i != w; ++i)
        retiredPaths[i % (juce::uint32) retireRingSize] = juce::String();

    retireRead.store (w, std::memory_order_release);
}

void StreamingManager::clearFreePath (StreamSlot& slot) noexcept
{
    // The same hold as copyDescription's: a slot being claimed is left alone.
    slot.streamerBusy.store (true);

    if (slot.released.load() && ! slot.claimed.load() && slot.path.isNotEmpty())
        slot.path = juce::String();

    slot.streamerBusy.store (false);
}

bool StreamingManager::copyDescription (StreamSlot& slot, SlotCopy& copy)
{
    // Holding streamerBusy keeps acquireStream off this slot: either it sees the flag and takes
    // another slot, or it wrote the description before we look at `released` below.
    slot.streamerBusy.store (true);
    const bool inUse = ! slot.released.load();

    if (inUse)
    {
        copy.generation = slot.generation.load();
        copy.path = slot.path;
        copy.lengthInSamples = slot.lengthInSamples;
        copy.startPos = slot.startPos.load (std::memory_order_relaxed);
        copy.speed = slot.speed;
    }

    slot.streamerBusy.store (false);
    return inUse;
}

void StreamingManager::fillSlot (StreamSlot& slot, juce::uint32 passEpoch, SlotCopy& copy, ReaderCache& cache, bool offline,
                                 juce::int64 atLeast)
{
    slot.needsFill.store (false);

    if (slot.released.load() || slot.epoch.load (std::memory_order_relaxed) != passEpoch)
        return;

    if (! copyDescription (slot, copy) || copy.lengthInSamples <= 0
        || slot.failedGeneration.load() == copy.generation)
        return;

    const auto length = copy.lengthInSamples;
    const auto w = slot.writePos.load();

    if (w >= length)
        return;

    const auto r = slot.readPos.load();
    const auto lookahead = lookaheadFrames (sampleRate.load(), copy.speed, slot.audible.load());
    auto target = fillTarget (copy, r, w, lookahead, offline);

    // A render that needs frames now reads at least up to them (never over what its reader may still read).
    if (atLeast > w)
        target = std::max (target.value_or (w), std::min ({ atLeast, length, r + (juce::int64) (StreamSlot::ringSize - ringGuard) }));

    if (! target)
        return;

    auto* reader = findReader (copy.path, cache);

    if (reader == nullptr)
    {
        // The file is gone or cannot be opened: trying again each pass would only make an offline
        // block wait out its limit for a stream that never comes.
        markFailed (slot, copy.generation);
        return;
    }

    auto finalWrite = w;

    if (stillOwned (slot, copy.generation) && w < *target
        && ! readAhead (*reader, slot, copy.generation, w, *target, finalWrite))
        return;

    if (finalWrite < std::min (slot.readPos.load() + lookahead, length))
        slot.needsFill.store (true);
}

std::optional<juce::int64> StreamingManager::fillTarget (const SlotCopy& copy, juce::int64 r, juce::int64 w,
                                                         juce::int64 lookahead, bool offline) const noexcept
{
    const auto length = copy.lengthInSamples;
    const bool playing = r > copy.startPos;
    const auto ringLimit = r + (juce::int64) (StreamSlot::ringSize - ringGuard);

    if (offline)
    {
        // The block waits for its frames, so a stream is decoded only a little ahead of its reader:
        // what a voice never plays (its note ends, or it is stolen) is mostly never decoded. A
        // stream refills once it is down to half its reach, which stays well above what a block waits for.
        const auto reach = std::max (lookahead / offlineReachDivisor, offlineReachBlocks * offlineNeed.load (std::memory_order_relaxed));
        const auto target = std::min ({ r + reach, ringLimit, length });

        if (target < length && w - r > reach / 2)
            return std::nullopt;

        return target;
    }

    const auto target = std::min ({ r + lookahead + (playing ? (juce::int64) maxFramesPerPass : 0), ringLimit, length });

    // A playing stream refills only when a large read is worth it, its end is near, or its buffer runs low.
    if (playing && target < length && target - w <= 32767 && w - r > lookahead / 4)
        return std::nullopt;

    return target;
}

bool StreamingManager::readAhead (juce::AudioFormatReader& reader, StreamSlot& slot, juce::uint32 generation,
                                  juce::int64 from, juce::int64 target, juce::int64& finalWrite)
{
    auto p = from;
    juce::int64 passTotal = 0;

    for (;;)
    {
        if (exitFlag.load())
            return false;

        const auto n = (int) std::min ({ target - p,
                                         (juce::int64) (StreamSlot::ringSize - (int) (p & StreamSlot::ringMask)),
                                         (juce::int64) maxFramesPerPass - passTotal });

        if (! readChunk (reader, slot, p, n))
        {
            noteFailedRead (slot, generation);
            return false;
        }

        slot.failedReads.store (0, std::memory_order_relaxed);

        if (! publishChunk (slot, generation, p, n))
            return false;

        finalWrite = p + n;

        if (p + n >= target)
            return true;

        p += n;
        passTotal += n;

        if (passTotal >= maxFramesPerPass)
            return true;
    }
}

void StreamingManager::noteFailedRead (StreamSlot& slot, juce::uint32 generation) noexcept
{
    // Nothing of a failed read is published: the voice fades out over the missing frames rather
    // than playing whatever the ring held before. Try again next pass, unless the reads keep failing.
    if (! stillOwned (slot, generation))
        return;

    if (slot.failedReads.fetch_add (1) + 1 >= maxFailedReads)
        markFailed (slot, generation);
    else
        slot.needsFill.store (true);
}

bool StreamingManager::publishChunk (StreamSlot& slot, juce::uint32 generation, juce::int64 frame, int numFrames) noexcept
{
    if (! stillOwned (slot, generation))
        return false;

    auto expected = frame;

    if (! slot.writePos.compare_exchange_strong (expected, frame + numFrames))
        return false;

    if (! stillOwned (slot, generation))
    {
        // The slot changed hands during the publication: undo it, unless the new owner has
        // already stored its own position.
        expected = frame + numFrames;
        slot.writePos.compare_exchange_strong (expected, frame);
        return false;
    }

    return true;
}

void StreamingManager::markFailed (StreamSlot& slot, juce::uint32 generation) noexcept
{
    slot.failedGeneration.store (generation);

    // An offline block waiting for this stream looks again at once.
    filledEvent.signal();
}

bool StreamingManager::readChunk (juce::AudioFormatReader& reader, StreamSlot& slot, juce::int64 frame, int numFrames)
{
    const auto offset = (size_t) (frame & StreamSlot::ringMask);
    float* const dest[2] = { slot.ring[0] + offset, slot.ring[1] + offset };
    const bool mono = reader.numChannels == 1;
    const auto bytes = sizeof (float) * (size_t) numFrames;

    // A FLAC file decodes straight into the ring, and every frame of the chunk is written (silence
    // where no block arrives or past the file's end).
    if (auto* flac = dynamic_cast<FlacFileReader*> (&reader))
    {
        if (! flac->readFloats (dest, mono ? 1 : 2, frame, numFrames))
        {
            std::memset (dest[0], 0, bytes);
            std::memset (dest[1], 0, bytes);
            return false;
        }

        if (mono)
            std::memcpy (dest[1], dest[0], bytes);

        return true;
    }

    // The cells still hold frames of whatever stream used them before. A reader that meets data it
    // cannot decode (an odd bit depth in a corrupt header, say) would report success without
    // writing, so the chunk starts out silent and such a reader is not asked at all: only the
    // file's own frames or silence are ever published.
    std::memset (dest[0], 0, bytes);
    std::memset (dest[1], 0, bytes);

    if (! SampleSanitiser::canDecode (reader))
        return true;

    if (! reader.read (dest, mono ? 1 : 2, frame, numFrames))
    {
        // Whatever the reader left half-written is cleared too; the caller publishes nothing.
        std::memset (dest[0], 0, bytes);
        std::memset (dest[1], 0, bytes);
        return false;
    }

    SampleSanitiser::clean (reader, dest, mono ? 1 : 2, numFrames);

    if (mono)
        std::memcpy (dest[1], dest[0], bytes);

    return true;
}

juce::AudioFormatReader* StreamingManager::findReader (const juce::String& path, ReaderCache& cache)
{
    const auto h = hashPath (path);
    auto& entries = cache.entries;
    size_t oldest = 0;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& entry = entries[i];

        if (entry.reader != nullptr && entry.hash == h && entry.path == path)
        {
            entry.lastUse = ++cache.clock;
            return entry.reader.get();
        }

        if (entry.lastUse < entries[oldest].lastUse)
            oldest = i;
    }

    if (entries.empty() || ! juce::File::isAbsolutePath (path))
        return nullptr;

    auto reader = openReader (juce::File (path));

    // A header that parses but describes no usable audio is treated like a file that cannot be opened.
    if (reader == nullptr || reader->numChannels < 1 || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        return nullptr;

    auto& entry = entries[oldest];
    entry.reader = std::move (reader);
    entry.path = path;
    entry.hash = h;
    entry.lastUse = ++cache.clock;
    return entry.reader.get();
}

std::unique_ptr<juce::AudioFormatReader> StreamingManager::openReader (const juce::File& file)
{
    // FLAC goes through the loaders' reader, which gives the framework's values without copying
    // every decoded block out of a reservoir.
    if (dynamic_cast<juce::FlacAudioFormat*> (formatManager.findFormatForFileExtension (file.getFileExtension())) != nullptr)
        return FlacFileReader::open (file);

    return SampleFileOpener::createReader (formatManager, file);
}
