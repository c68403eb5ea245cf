#include "sampler/SamplerEngine.h"

#include "sampler/PianoVoice.h"
#include "sampler/SampleSanitiser.h"
#include "sampler/WavChunks.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace
{
    bool exitRequested (juce::Thread* thread)
    {
        return thread != nullptr && thread->threadShouldExit();
    }

    bool hasMicBit (int mask, MicId mic)
    {
        return (mask & (1 << (int) mic)) != 0;
    }

    /** Frames in `seconds` at a file's rate, for fades and length rules; 0 for a rate that is not positive. */
    int framesFor (double rate, double seconds)
    {
        if (! (rate > 0.0))
            return 0;

        return (int) juce::jmin (rate * seconds, (double) std::numeric_limits<int>::max());
    }

    /** True when a FLAC file can be decoded up to the last frame its header announces. A cut file
        fails the seek there (its last frame is missing or fails its checksum). */
    bool flacReachesItsEnd (const juce::File& file)
    {
        struct Info { FLAC__uint64 total = 0; };

        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*)
        {
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };

        const auto metadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data)
        {
            if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
                static_cast<Info*> (data)->total = m->data.stream_info.total_samples;
        };

        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

        std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                              &FLAC__stream_decoder_delete);
        Info info;

        if (decoder == nullptr
            || FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), write, metadata, error, &info)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()))
            return false;

        // Without a stated length the reader counts the frames itself, so there is nothing to contradict.
        return info.total == 0 || FLAC__stream_decoder_seek_absolute (decoder.get(), info.total - 1);
    }

    /** Waits for a thread to end, however long it takes, noting every two seconds that it is still
        running. A load thread is never killed: it could leave a file or the sound set half-made. */
    void waitUntilFinished (juce::Thread& thread)
    {
        while (! thread.waitForThreadToExit (2000))
            juce::Logger::writeToLog ("velmo: waiting for the library load thread to finish");
    }

    double rateOr96k (double rate)
    {
        return rate > 0.0 ? rate : 96000.0;
    }

    /** Reads the first frames of a file whole, as the auxiliary sets do: at most `seconds` at the
        clamped rate and at most 8 channels. */
    juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader, double seconds)
    {
        const int frames = PianoSound::framesWithin (reader.lengthInSamples, reader.sampleRate, seconds);
        const int channels = PianoSound::channelsOf (reader);

        juce::AudioBuffer<float> buffer (channels, frames);
        buffer.clear();

        if (frames > 0)
        {
            reader.read (&buffer, 0, frames, 0, true, true);
            SampleSanitiser::clean (reader, buffer, frames);
        }

        return buffer;
    }

    float peakOf (const juce::AudioBuffer<float>& buffer)
    {
        float peak = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

        return peak;
    }

    void fadeIn (juce::AudioBuffer<float>& buffer, int n)
    {
        if (n >= 1)
            buffer.applyGainRamp (0, n, 0.0f, 1.0f);
    }

    void fadeOut (juce::AudioBuffer<float>& buffer, int m)
    {
        if (m >= 1)
            buffer.applyGainRamp (buffer.getNumSamples() - m, m, 1.0f, 0.0f);
    }

    /** First frame at which any channel reaches 5 % of the buffer's peak; none for a short or silent buffer. */
    std::optional<int> levelOnset (const juce::AudioBuffer<float>& buffer)
    {
        if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 256)
            return std::nullopt;

        const float peak = peakOf (buffer);

        if (! (peak > 1.0e-6f))
            return std::nullopt;

        const float threshold = 0.05f * peak;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                if (std::abs (buffer.getSample (c, i)) >= threshold)
                    return i;

        return std::nullopt;
    }

    double rmsFrom (const juce::AudioBuffer<float>& buffer, int start, int frames)
    {
        double sum = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* data = buffer.getReadPointer (c, start);

            for (int i = 0; i < frames; ++i)
                sum += (double) data[i] * (double) data[i];
        }

        return std::sqrt (sum / ((double) frames * (double) buffer.getNumChannels()));
    }

    /** One list of noise samples from a folder, in file-path order (the player picks samples by
        index, so the order must not depend on the file system). */
    bool loadNoiseFolder (const juce::File& folder, juce::AudioFormatManager& formats, NoiseKind kind, NoiseList& out,
                          bool keysMode, juce::Thread* thread, double fadeOutSeconds)
    {
        if (! LibraryLayout::isExistingFolder (folder))
            return false;

        out.clear();
        out.resize (3);

        auto files = LibraryLayout::listSampleFiles (folder);

        if (files.isEmpty())
            return false;

        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });

        bool any = false;

        for (const auto& file : files)
        {
            if (exitRequested (thread))
                return false;

            const auto name = file.getFileNameWithoutExtension().toLowerCase();
            const auto reg = SamplerEngine::registerOf (name);

            if (keysMode)
            {
                const bool isUp = name.contains ("up");

                if ((kind == NoiseKind::keyDown && isUp) || (kind == NoiseKind::keyUp && ! isUp))
                    continue;
            }

            auto reader = SamplerEngine::openReader (formats, file);

            if (reader == nullptr)
                continue;

            NoiseSample sample;
            sample.buffer = readWhole (*reader, 3.0);
            sample.sampleRate = reader->sampleRate;

            const float peak = peakOf (sample.buffer);

            if (peak > 1.0e-5f)
                sample.buffer.applyGain (0.1f / peak);

            const int len = sample.buffer.getNumSamples();
            fadeIn (sample.buffer, juce::jmin (framesFor (reader->sampleRate, 0.004), len / 4));
            fadeOut (sample.buffer, juce::jmin (framesFor (reader->sampleRate, fadeOutSeconds), len / 2));

            out[(size_t) reg].push_back (std::move (sample));
            any = true;
        }

        return any;
    }
}

//==============================================================================
/** A pool worker: takes the next entry index until the bank is built or the load thread is asked
    to exit. The workers are plain threads rather than a juce::ThreadPool, whose destructor kills a
    worker that has not ended within half a second: each is waited for until it ends. */
class SamplerEngine::BuildWorker : public juce::Thread
{
public:
    BuildWorker (BankBuildContext& c, std::atomic<int>& next)
        : juce::Thread ("Pool"), context (c), nextIndex (next)
    {
        // Readers are never shared between threads: every worker opens files with its own formats.
        formats.registerBasicFormats();
    }

    ~BuildWorker() override
    {
        waitForThreadToExit (-1);
    }

    void run() override
    {
        for (;;)
        {
            const int index = nextIndex.fetch_add (1);

            if (index >= context.total || exitRequested (context.thread))
                break;

            context.engine->buildSound (context, index, formats);
        }
    }

private:
    BankBuildContext& context;
    std::atomic<int>& nextIndex;
    juce::AudioFormatManager formats;
};

//==============================================================================
SamplerEngine::SamplerEngine()
{
    formatManager.registerBasicFormats();
}

void SamplerEngine::createVoices()
{
    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto* voice = new PianoVoice (&streaming, &releasePlayer);
        synthesiser.addVoice (voice);
        voices[i] = voice;
    }
}

void SamplerEngine::prepare (double rate)
{
    sampleRate = rate;
    synthesiser.setCurrentPlaybackSampleRate (rate);

    {
        const juce::ScopedLock sl (synthesiser.getLock());
        mechanicalPlayer.prepare (rate);
        releasePlayer.prepare (rate);
        movementHolder.prepare (rate);
        feltPlayer.prepare (rate);
    }

    streaming.prepare (rate);
}

SamplerEngine::~SamplerEngine()
{
    stopLoading();
    streaming.stopStreamer();

    // The voices go last, with the synthesiser: let them hand back their streams while the
    // streaming service still exists.
    synthesiser.allNotesOff (0, false);
}

//==============================================================================
// Background loading

SamplerEngine::LoadThread::LoadThread (SamplerEngine& owner, const juce::File& folder, const juce::String& primaryBank)
    : juce::Thread ("SampleLoader"), engine (&owner), libraryFolder (folder), bankName (primaryBank)
{
}

SamplerEngine::LoadThread::~LoadThread()
{
    // run() reads the fields below, so the thread must be gone before they are. A load that takes
    // long is waited for, never killed: killing it could leave the sound set or a file half-read.
    signalThreadShouldExit();
    waitUntilFinished (*this);
}

void SamplerEngine::LoadThread::run()
{
    auto& owner = *engine;

    if (! LibraryLayout::isExistingFolder (libraryFolder))
    {
        owner.loading.exchange (false);
        return;
    }

    {
        LoadResult result;
        bool ok = false;

        const auto closeName = LibraryLayout::micFolderName (MicId::close);
        const auto normalName = LibraryLayout::bankFolderName (SampleBank::normal);

        if (LibraryLayout::isExistingFolder (libraryFolder.getChildFile (bankName).getChildFile (closeName))
            || LibraryLayout::isExistingFolder (libraryFolder.getChildFile (normalName).getChildFile (closeName)))
            ok = owner.loadBanks (libraryFolder, bankName, result, this);
        else
            ok = owner.loadFlatLibrary (libraryFolder, result, this);

        if (ok && ! threadShouldExit())
        {
            alignMicrophones (result.sounds);

            // Streams of the old sounds stop being filled before the new ones can start.
            owner.streaming.advanceEpoch();
            owner.swapIn (result);
        }

        // The result goes here with whatever it still holds (everything, after an aborted load).
    }

    owner.progress.exchange (1.0f);
    owner.loading.exchange (false);
}

void SamplerEngine::stopLoading()
{
    if (loadThread != nullptr && loadThread->isThreadRunning())
    {
        loadThread->signalThreadShouldExit();
        waitUntilFinished (*loadThread);
    }
}

void SamplerEngine::loadLibrary (const juce::File& folder)
{
    stopLoading();

    loading.exchange (true);
    progress.exchange (0.0f);

    loadThread = std::make_unique<LoadThread> (*this, folder, LibraryLayout::bankFolderName (SampleBank::normal));
    loadThread->startThread (juce::Thread::Priority::normal);
}

bool SamplerEngine::loadFlatLibrary (const juce::File& folder, LoadResult& result, juce::Thread* thread)
{
    if (! LibraryLayout::isExistingFolder (folder))
        return false;

    std::vector<FlatFileEntry> entries;
    std::set<int> notes;

    for (const auto& file : LibraryLayout::listSampleFiles (folder))
    {
        if (exitRequested (thread))
            return false;

        int note = 0, layer = 0;

        if (! LibraryLayout::parseFlatSampleName (file.getFileNameWithoutExtension(), note, layer))
            continue;

        entries.push_back ({ file, note, layer });
        notes.insert (note);
    }

    const auto noteTable = rangeTable ({ notes.begin(), notes.end() }, 0, false);
    const auto total = (float) entries.size();
    int visited = 0;

    for (const auto& entry : entries)
    {
        if (exitRequested (thread))
            return false;

        ++visited;

        auto reader = openReader (formatManager, entry.file);

        if (reader == nullptr)
            continue;

        const auto [low, high] = noteTable.at (entry.note);
        const auto velocities = LibraryLayout::flatLayerVelocities (entry.layer);

        PianoSound::Ptr sound (new PianoSound (entry.file.getFileNameWithoutExtension(), nullptr, nullptr, nullptr,
                                               entry.note, low, high, velocities.low, velocities.high));
        sound->loadMic (MicId::close, *reader, true);
        sound->keyLow = low;
        sound->keyHigh = high;
        sound->velLow = velocities.low;
        sound->velHigh = velocities.high;
        sound->sourceRate = reader->sampleRate;
        sound->firstMic = (int) MicId::close;
        sound->micCount = 1;
        sound->stereo = false;

        result.sounds.add (sound.get());
        progress.exchange ((float) visited / total);
    }

    result.resetMechanicalNoises (loadMechanicalNoises (folder.getParentDirectory().getChildFile ("Mechanical"),
                                                        formatManager, nullptr));
    result.complete = false;
    result.maxRoundRobin = 1;
    return ! result.sounds.isEmpty();
}

void SamplerEngine::alignMicrophones (const SoundArray& sounds)
{
    constexpr auto close = (size_t) MicId::close;
    constexpr auto overhead = (size_t) MicId::overhead;
    constexpr auto room = (size_t) MicId::room;

    // Only loud notes have an attack clear enough to time the distant microphones by.
    constexpr int minVelocity = 72;

    const auto medianOf = [] (std::vector<int> values) -> std::optional<int>
    {
        if (values.empty())
            return std::nullopt;

        std::sort (values.begin(), values.end());
        return values[values.size() / 2]; // the upper one for an even count
    };

    struct Group
    {
        std::vector<PianoSound*> sounds;
        double rate = 96000.0;
        std::optional<int> overheadMedian, roomMedian;
    };

    std::map<int, Group> groups; // by note, ascending

    for (auto* s : sounds)
        if (auto* sound = dynamic_cast<PianoSound*> (s); sound != nullptr && sound->micCount >= 2)
            groups[sound->note].sounds.push_back (sound);

    std::vector<int> roomMedians;

    for (auto& entry : groups)
    {
        auto& group = entry.second; // a plain reference: the lambda below captures it

        for (auto* sound : group.sounds)
            if (sound->sourceRate > 0.0)
                group.rate = sound->sourceRate;

        const int maxDelay = (int) (group.rate * 0.008);

        const auto delays = [&] (size_t mic)
        {
            std::vector<int> found;

            for (auto* sound : group.sounds)
            {
                if (sound->velocity < minVelocity || ! sound->hasMic[close] || ! sound->hasMic[mic]
                    || sound->onset[close] < 0 || sound->onset[mic] < 0)
                    continue;

                const int d = sound->onset[mic] - sound->onset[close];

                if (d >= 0 && d <= maxDelay)
                    found.push_back (d);
            }

            return found;
        };

        group.overheadMedian = medianOf (delays (overhead));
        group.roomMedian = medianOf (delays (room));

        if (group.roomMedian)
            roomMedians.push_back (*group.roomMedian);
    }

    // The room is one distance for the whole instrument; the overhead follows the keyboard.
    const auto roomDelay = medianOf (roomMedians);

    for (auto& [note, group] : groups)
    {
        std::vector<int> near;

        for (auto it = groups.lower_bound (note - 2); it != groups.end() && it->first <= note + 2; ++it)
            if (it->second.overheadMedian)
                near.push_back (*it->second.overheadMedian);

        const int overheadDelay = juce::jmax (0, medianOf (near).value_or ((int) (group.rate * 0.0029)));
        const int roomOffset = juce::jmax (0, roomDelay.value_or ((int) (group.rate * 0.0039)));

        for (auto* sound : group.sounds)
        {
            sound->micOffset[overhead] = sound->hasMic[overhead] ? overheadDelay : 0;
            sound->micOffset[room] = sound->hasMic[room] ? roomOffset : 0;
        }
    }
}

void SamplerEngine::swapIn (LoadResult& result)
{
    // Everything that allocates happens before the lock: the audio thread waits while it is held.
    auto lists = PianoSynthesiser::fileSounds (result.sounds);

    PianoSynthesiser::BankFlags flags;
    flags.maxRoundRobin = juce::jmax (1, result.maxRoundRobin);
    flags.hasSustainBank = result.hasSustainPedal;
    flags.hasUnaCordaBank = result.hasUnaCorda;
    flags.hasHalfSpeedBank = result.hasHalfSpeed;
    flags.hasVinylBank = result.hasVinyl;

    // Room for either set, so that nothing is allocated while the lock is held.
    SoundArray replaced;
    replaced.ensureStorageAllocated (juce::jmax (synthesiser.getNumSounds(), result.sounds.size()));

    {
        // The synthesiser's lock is recursive: the swap takes it again inside.
        const juce::ScopedLock lock (synthesiser.getLock());
        synthesiser.swapSoundSet (result.sounds, lists, flags, replaced);
        structuredLibrary.store (result.complete);
        soundCount.store (result.sounds.size());
    }

    // A set the result does not hold leaves that player's set as it is.
    if (result.mechanicalNoises != nullptr)
        mechanicalPlayer.publish (std::move (result.mechanicalNoises));

    if (result.releaseTable != nullptr)
        releasePlayer.publish (std::move (result.releaseTable));

    if (result.movementLoops != nullptr)
        movementHolder.publish (std::move (result.movementLoops));

    if (result.feltSet != nullptr)
        feltPlayer.publish (std::move (result.feltSet));

    // The old note lists and sounds go here, on the load thread, once no voice holds them.
    lists.reset();
    replaced.clear();
}

juce::File SamplerEngine::findLibraryFolder()
{
    return LibraryLayout::findLibraryFolder();
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> SamplerEngine::openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! WavChunks::fitInFile (file))
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || ! SampleSanitiser::canDecode (*reader))
        return nullptr;

    // A file cut short (an interrupted copy) still opens, and its reader would quietly return silence
    // from the cut on, so a voice would play a broken note: such a file is treated as unreadable.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
    {
        if (! flacReachesItsEnd (file))
            return nullptr;
    }
    else if (format != nullptr)
    {
        // Uncompressed files state their data length in the header: mapping the last frame tells
        // whether its bytes are really in the file.
        if (std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped { format->createMemoryMappedReader (file) })
        {
            const auto length = mapped->lengthInSamples;

            if (length > 0)
            {
                const juce::Range<juce::int64> lastFrame (length - 1, length);

                if (! mapped->mapSectionOfFile (lastFrame) || mapped->getMappedSection().getEnd() < length)
                    return nullptr;
            }
        }
    }

    return reader;
}

//==============================================================================
SamplerEngine::RangeTable SamplerEngine::rangeTable (const std::vector<int>& keys, int lowest, bool pedalTop)
{
    RangeTable table;
    const auto n = keys.size();

    for (size_t i = 0; i < n; ++i)
    {
        const int key = keys[i];
        const int low = i == 0 ? lowest : (keys[i - 1] + key + 1) / 2;
        int high = i + 1 == n ? 127 : (key + keys[i + 1]) / 2;

        if (pedalTop && i + 1 == n)
            high = juce::jmin (key, 115) + 12;

        table[key] = { low, high };
    }

    return table;
}

int SamplerEngine::poolWorkers (int numEntries, int logicalProcessors) noexcept
{
    if (numEntries < poolThreshold)
        return 0;

    return juce::jlimit (2, maxPoolWorkers, logicalProcessors - 1);
}

//==============================================================================
int SamplerEngine::buildBankSounds (const juce::File& folder, SampleBank bank, bool streamed, SoundArray& sounds,
                                    juce::Thread* thread)
{
    const auto closeFolder = folder.getChildFile (LibraryLayout::micFolderName (MicId::close));
    const auto overheadFolder = folder.getChildFile (LibraryLayout::micFolderName (MicId::overhead));
    const auto roomFolder = folder.getChildFile (LibraryLayout::micFolderName (MicId::room));

    if (! LibraryLayout::isExistingFolder (closeFolder))
        return 0;

    BankBuildContext context;
    std::set<int> notes, velocities;

    for (const auto& file : LibraryLayout::listSampleFiles (closeFolder))
    {
        if (exitRequested (thread))
            return 0;

        BankFileEntry entry;

        if (! LibraryLayout::parseSampleFileName (file.getFileNameWithoutExtension(), entry.note, entry.velocity, entry.roundRobin))
            continue;

        entry.closeFile = file;
        entry.overheadFile = LibraryLayout::findMicSibling (file, overheadFolder);
        entry.roomFile = LibraryLayout::findMicSibling (file, roomFolder);
        notes.insert (entry.note);
        velocities.insert (entry.velocity);
        context.entries.push_back (std::move (entry));
    }

    if (context.entries.empty())
        return 0;

    context.noteTable = rangeTable ({ notes.begin(), notes.end() }, 0, false);
    context.velocityTable = rangeTable ({ velocities.begin(), velocities.end() }, 1, bank == SampleBank::sustainpedal);
    context.streaming = streamed;
    context.engine = this;
    context.bank = bank;
    context.total = (int) context.entries.size();
    context.results.resize (context.entries.size());
    context.thread = thread;

    if (thread == nullptr || poolWorkers (context.total, juce::SystemStats::getNumCpus()) == 0)
    {
        for (int i = 0; i < context.total; ++i)
        {
            if (exitRequested (thread))
                break;

            buildSound (context, i, formatManager);
        }
    }
    else
    {
        buildWithPool (context);
    }

    if (exitRequested (thread))
        return 0; // the sounds built so far go with the context

    int maxRoundRobin = 1;

    for (size_t i = 0; i < context.entries.size(); ++i)
    {
        maxRoundRobin = juce::jmax (maxRoundRobin, context.entries[i].roundRobin);

        if (context.results[i] != nullptr)
            sounds.add (context.results[i].get());
    }

    return maxRoundRobin;
}

void SamplerEngine::buildWithPool (BankBuildContext& context)
{
    const int workers = poolWorkers (context.total, juce::SystemStats::getNumCpus());
    std::atomic<int> nextIndex { 0 };

    std::vector<std::unique_ptr<BuildWorker>> pool;

    for (int i = 0; i < workers; ++i)
    {
        pool.push_back (std::make_unique<BuildWorker> (context, nextIndex));
        pool.back()->startThread();
    }

    // A worker's end, seen here, orders its result slots before the reads that follow.
    for (auto& worker : pool)
        worker->waitForThreadToExit (-1);
}

void SamplerEngine::buildSound (BankBuildContext& context, int index, juce::AudioFormatManager& formats)
{
    const auto& entry = context.entries[(size_t) index];
    const auto [lowNote, highNote] = context.noteTable.at (entry.note);
    const auto [lowVel, highVel] = context.velocityTable.at (entry.velocity);
    const int mask = micMask.load (std::memory_order_relaxed);
    const auto name = entry.closeFile.getFileNameWithoutExtension();

    PianoSound::Ptr sound;

    if (context.streaming)
    {
        auto closeReader = openReader (formats, entry.closeFile);

        if (closeReader == nullptr)
            return;

        sound = new PianoSound (name, nullptr, nullptr, nullptr, entry.note, lowNote, highNote, lowVel, highVel);

        if (hasMicBit (mask, MicId::close))
            sound->preloadMic (MicId::close, entry.closeFile.getFullPathName(), *closeReader);

        const auto preloadSibling = [&] (MicId mic, const juce::File& file)
        {
            if (! hasMicBit (mask, mic) || file == juce::File())
                return;

            if (auto reader = openReader (formats, file))
                sound->preloadMic (mic, file.getFullPathName(), *reader);
        };

        preloadSibling (MicId::overhead, entry.overheadFile);
        preloadSibling (MicId::room, entry.roomFile);

        const bool close = sound->hasMic[(size_t) MicId::close];
        const bool overhead = sound->hasMic[(size_t) MicId::overhead];
        const bool room = sound->hasMic[(size_t) MicId::room];

        if (close || overhead || room)
        {
            sound->firstMic = close ? 0 : (overhead ? 1 : 2);
            sound->micCount = (int) close + (int) overhead + (int) room;
            sound->keyLow = lowNote;
            sound->keyHigh = highNote;
            sound->velLow = lowVel;
            sound->velHigh = highVel;
        }
        else
        {
            sound->keyLow = 128; // answers no note
            sound->keyHigh = 0;
        }
    }
    else
    {
        auto closeReader = openReader (formats, entry.closeFile);

        if (closeReader == nullptr)
            return;

        const auto openSibling = [&] (MicId mic, const juce::File& file) -> std::unique_ptr<juce::AudioFormatReader>
        {
            if (! hasMicBit (mask, mic) || file == juce::File())
                return nullptr;

            return openReader (formats, file);
        };

        auto overheadReader = openSibling (MicId::overhead, entry.overheadFile);
        auto roomReader = openSibling (MicId::room, entry.roomFile);

        sound = new PianoSound (name, closeReader.get(), overheadReader.get(), roomReader.get(),
                                entry.note, lowNote, highNote, lowVel, highVel);
    }

    sound->roundRobin = juce::jmax (1, entry.roundRobin);
    sound->bank = (int) context.bank;
    sound->velocity = entry.velocity;

    context.results[(size_t) index] = sound;
    const int done = context.done.fetch_add (1) + 1;

    if (context.thread != nullptr && context.total > 0)
        progress.exchange ((float) done / (float) context.total);
}

//==============================================================================
std::optional<float> SamplerEngine::levelMatchGain (const juce::AudioBuffer<float>& pedal, const juce::AudioBuffer<float>& normal)
{
    const auto pedalOnset = levelOnset (pedal);
    const auto normalOnset = levelOnset (normal);

    if (! normalOnset.has_value() || ! pedalOnset.has_value())
        return std::nullopt;

    const int n = juce::jmin (pedal.getNumSamples() - *pedalOnset, normal.getNumSamples() - *normalOnset);

    if (n < 256)
        return std::nullopt;

    const int window = juce::jmin (n, 38400);
    const double rmsNormal = rmsFrom (normal, *normalOnset, window);
    const double rmsPedal = rmsFrom (pedal, *pedalOnset, window);

    if (! (rmsNormal > 1.0e-6 && rmsPedal > 1.0e-6))
        return std::nullopt;

    return juce::jlimit (0.05f, 4.0f, (float) (rmsNormal / rmsPedal));
}

void SamplerEngine::matchSustainPedalLevels (const SoundArray& sounds)
{
    std::map<std::pair<int, int>, PianoSound*> normals;

    for (auto* s : sounds)
        if (auto* sound = dynamic_cast<PianoSound*> (s))
            if (sound->bank == (int) SampleBank::normal && sound->roundRobin == 1)
                normals[{ sound->note, sound->velocity }] = sound; // a later duplicate wins

    for (auto* s : sounds)
    {
        auto* pedal = dynamic_cast<PianoSound*> (s);

        if (pedal == nullptr || pedal->bank != (int) SampleBank::sustainpedal)
            continue;

        const auto found = normals.find ({ pedal->note, pedal->velocity });

        if (found == normals.end())
            continue;

        for (size_t m = 0; m < (size_t) PianoSound::numMics; ++m)
        {
            if (! pedal->hasMic[m] || ! found->second->hasMic[m])
                continue;

            if (const auto gain = levelMatchGain (pedal->micBuffer[m], found->second->micBuffer[m]))
                pedal->micGain[m] = *gain;
        }
    }
}

//==============================================================================
SampleRegister SamplerEngine::registerOf (const juce::String& name)
{
    if (name.contains ("low"))
        return SampleRegister::low;

    if (name.contains ("high"))
        return SampleRegister::high;

    return SampleRegister::mid;
}

int SamplerEngine::feltBandOf (const juce::String& name)
{
    const int v = name.indexOfChar ('v');

    if (v < 0)
        return 2;

    const int level = LibraryLayout::readLeadingInt (name.substring (v + 1, v + 4));

    if (level <= 30)  return 0;
    if (level <= 55)  return 1;
    if (level <= 84)  return 2;
    if (level <= 104) return 3;
    return 4;
}

//==============================================================================
bool SamplerEngine::loadBanks (const juce::File& root, const juce::String& bankName, LoadResult& result, juce::Thread* thread)
{
    const bool primaryIsNormal = bankName == LibraryLayout::bankFolderName (SampleBank::normal);

    // A bank counts only when it produced sounds: a folder of unreadable files adds nothing to choose from.
    const auto buildBank = [&] (const juce::File& folder, SampleBank bank, bool streamed) -> int
    {
        const int before = result.sounds.size();
        const int roundRobins = buildBankSounds (folder, bank, streamed, result.sounds, thread);
        return result.sounds.size() > before ? roundRobins : 0;
    };

    const int primary = buildBank (root.getChildFile (bankName), SampleBank::normal, primaryIsNormal);

    if (primary == 0)
        return false;

    result.maxRoundRobin = primary;

    const auto optionalBank = [&] (SampleBank bank, bool& flag)
    {
        // A bank without a close folder builds nothing.
        if (const int roundRobins = buildBank (LibraryLayout::bankFolder (root, bank), bank, true); roundRobins > 0)
        {
            result.maxRoundRobin = juce::jmax (result.maxRoundRobin, roundRobins);
            flag = true;
        }
    };

    if (primaryIsNormal)
    {
        optionalBank (SampleBank::sustainpedal, result.hasSustainPedal);

        if (result.hasSustainPedal)
            matchSustainPedalLevels (result.sounds);
    }

    optionalBank (SampleBank::unacorda, result.hasUnaCorda);
    optionalBank (SampleBank::halfspeed, result.hasHalfSpeed);
    optionalBank (SampleBank::vinyl, result.hasVinyl);

    if (const auto mechanical = LibraryLayout::mechanicalFolder (root); mechanical != juce::File())
    {
        result.resetMechanicalNoises (loadMechanicalNoises (mechanical, formatManager, thread));
        result.resetMovementLoops (loadMovementLoops (mechanical.getChildFile ("movement"), thread));
        result.resetFeltSet (loadFeltSet (mechanical.getChildFile ("felt"), thread));
    }

    const auto release = root.getChildFile ("release");

    if (primaryIsNormal && LibraryLayout::isExistingFolder (release))
        result.resetReleaseTable (loadReleaseTable (release, thread));

    if (exitRequested (thread))
        return false;

    result.complete = true;
    return ! result.sounds.isEmpty();
}

std::unique_ptr<MechanicalNoiseSet> SamplerEngine::loadMechanicalNoises (const juce::File& folder, juce::AudioFormatManager& formats,
                                                                         juce::Thread* thread)
{
    if (! LibraryLayout::isExistingFolder (folder))
        return nullptr;

    auto set = std::make_unique<MechanicalNoiseSet>();
    bool any = false;

    any |= loadNoiseFolder (folder.getChildFile ("hammer"), formats, NoiseKind::hammer, set->hammer, false, thread, 0.025);
    any |= loadNoiseFolder (folder.getChildFile ("pedal"), formats, NoiseKind::pedal, set->pedal, false, thread, 0.18);
    any |= loadNoiseFolder (folder.getChildFile ("pedalup"), formats, NoiseKind::pedal, set->pedalUp, false, thread, 0.18);

    if (LibraryLayout::isExistingFolder (folder.getChildFile ("keydown"))
        || LibraryLayout::isExistingFolder (folder.getChildFile ("keyup")))
    {
        any |= loadNoiseFolder (folder.getChildFile ("keydown"), formats, NoiseKind::keyDown, set->keyDown, false, thread, 0.025);
        any |= loadNoiseFolder (folder.getChildFile ("keyup"), formats, NoiseKind::keyUp, set->keyUp, false, thread, 0.025);
    }
    else
    {
        const auto keys = folder.getChildFile ("keys");
        any |= loadNoiseFolder (keys, formats, NoiseKind::keyDown, set->keyDown, true, thread, 0.025);
        any |= loadNoiseFolder (keys, formats, NoiseKind::keyUp, set->keyUp, true, thread, 0.025);
    }

    if (! any || exitRequested (thread))
        return nullptr;

    set->loaded = true;
    return set;
}

std::unique_ptr<MovementLoopSet> SamplerEngine::loadMovementLoops (const juce::File& folder, juce::Thread* thread)
{
    if (! LibraryLayout::isExistingFolder (folder))
        return nullptr;

    auto set = std::make_unique<MovementLoopSet>();
    static constexpr const char* names[] = { "low", "mid", "high" };

    for (size_t index = 0; index < 3; ++index)
    {
        if (exitRequested (thread))
            return nullptr;

        auto file = folder.getChildFile (juce::String (names[index]) + ".wav");

        if (! LibraryLayout::isExistingFile (file))
            file = folder.getChildFile (juce::String (names[index]) + ".flac");

        if (! LibraryLayout::isExistingFile (file))
            continue;

        auto reader = openReader (formatManager, file);

        if (reader == nullptr)
            continue;

        auto buffer = readWhole (*reader, 30.0);

        if (buffer.getNumSamples() < 4)
            continue;

        set->buffers[index] = std::move (buffer);
        set->loaded[index] = true;
        set->sampleRate = rateOr96k (reader->sampleRate);
    }

    if (! set->loaded[0] && ! set->loaded[1] && ! set->loaded[2])
        return nullptr;

    return set;
}

std::unique_ptr<FeltSampleSet> SamplerEngine::loadFeltSet (const juce::File& felt, juce::Thread* thread)
{
    if (! LibraryLayout::isExistingFolder (felt))
        return nullptr;

    auto folder = felt.getChildFile ("close");

    if (! LibraryLayout::isExistingFolder (folder))
        folder = felt.getChildFile ("omni");

    if (! LibraryLayout::isExistingFolder (folder))
        folder = felt;

    auto set = std::make_unique<FeltSampleSet>();
    float loudest = 0.0f;

    for (const auto& file : LibraryLayout::listSampleFiles (folder))
    {
        if (exitRequested (thread))
            return nullptr;

        const auto name = file.getFileNameWithoutExtension().toLowerCase();
        const auto reg = registerOf (name);
        const int band = feltBandOf (name);

        auto reader = openReader (formatManager, file);

        if (reader == nullptr)
            continue;

        FeltSample sample;
        sample.sampleRate = rateOr96k (reader->sampleRate);
        sample.buffer = readWhole (*reader, 2.0);

        const int len = sample.buffer.getNumSamples();

        if (len < 4 || len < framesFor (sample.sampleRate, 0.45))
            continue;

        static constexpr int referenceNotes[] = { 36, 60, 84 };
        sample.referenceNote = referenceNotes[(int) reg];

        fadeIn (sample.buffer, juce::jmin (len / 4, framesFor (sample.sampleRate, 0.003)));
        fadeOut (sample.buffer, juce::jmin (len / 2, framesFor (sample.sampleRate, 0.02)));

        if (reg == SampleRegister::mid)
            loudest = juce::jmax (loudest, peakOf (sample.buffer));

        set->lists[(size_t) reg][(size_t) band].push_back (std::move (sample));
        set->loaded = true;
    }

    if (! set->loaded)
        return nullptr;

    // The level comes from the middle register alone and applies to all, keeping the registers' balance.
    if (loudest > 1.0e-5f)
        for (auto& bands : set->lists)
            for (auto& list : bands)
                for (auto& sample : list)
                    sample.buffer.applyGain (0.12f / loudest);

    return set;
}

std::unique_ptr<ReleaseTable> SamplerEngine::loadReleaseTable (const juce::File& release, juce::Thread* thread)
{
    const auto closeFolder = release.getChildFile (LibraryLayout::micFolderName (MicId::close));

    if (! LibraryLayout::isExistingFolder (closeFolder))
        return nullptr;

    const int mask = micMask.load (std::memory_order_relaxed);
    auto table = std::make_unique<ReleaseTable>();

    for (const auto& file : LibraryLayout::listSampleFiles (closeFolder))
    {
        if (exitRequested (thread))
            return nullptr;

        int note = 0, velocity = 0, roundRobin = 0;

        if (! LibraryLayout::parseSampleFileName (file.getFileNameWithoutExtension(), note, velocity, roundRobin)
            || note >= 128 || roundRobin != 1)
            continue;

        ReleaseSample sample;
        sample.velocity = velocity;
        sample.sampleRate = 96000.0;
        bool any = false;

        for (int m = 0; m < PianoSound::numMics; ++m)
        {
            const auto mic = (MicId) m;

            if (! hasMicBit (mask, mic))
                continue;

            const auto micFile = LibraryLayout::findMicSibling (file, release.getChildFile (LibraryLayout::micFolderName (mic)));

            if (micFile == juce::File())
                continue;

            auto reader = openReader (formatManager, micFile);

            if (reader == nullptr)
                continue;

            sample.mics[(size_t) m] = readWhole (*reader, 5.0);
            sample.present[(size_t) m] = true;
            sample.sampleRate = rateOr96k (reader->sampleRate);
            any = true;
        }

        if (any)
        {
            table->notes[(size_t) note].push_back (std::move (sample));
            table->loaded = true;
        }
    }

    if (! table->loaded)
        return nullptr;

    for (auto& list : table->notes)
        std::stable_sort (list.begin(), list.end(), [] (const ReleaseSample& a, const ReleaseSample& b)
        {
            return a.velocity < b.velocity;
        });

    return table;
}
