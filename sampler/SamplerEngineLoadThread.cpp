/*
 * Runs one background load of a sample library, from choosing the folder layout to handing over
 * the finished sounds. run() gathers everything in a local LoadResult, through the engine's
 * loadBanks or the flat loader here, so the playing sounds stay untouched until swapIn. An exit
 * request makes the flat loader give up between files, and run() checks again before the swap. The
 * engine's progress and loading atomics are the status other threads see.
 */
#include "sampler/SamplerEngine.h"

#include "sampler/BankBuilder.h"
#include "sampler/MicAligner.h"
#include "sampler/SampleFileOpener.h"

#include <set>

//==============================================================================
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
        // The inner scope frees leftover sounds and sets on this thread before loading turns
        // false.
        LoadResult result;
        bool ok = false;

        const auto closeName = LibraryLayout::micFolderName (MicId::close);
        const auto normalName = LibraryLayout::bankFolderName (SampleBank::normal);

        // A close-microphone folder inside either the requested bank or the normal bank marks the
        // structured layout, so a missing requested bank alone does not select the flat loader.
        if (LibraryLayout::isExistingFolder (libraryFolder.getChildFile (bankName).getChildFile (closeName))
            || LibraryLayout::isExistingFolder (libraryFolder.getChildFile (normalName).getChildFile (closeName)))
            ok = owner.loadBanks (libraryFolder, bankName, result, this);
        else
            ok = loadFlatLibrary (result);

        if (ok && ! threadShouldExit())
        {
            // Alignment comes before the swap, while the new sounds are still held only by this
            // result.
            MicAligner::alignMicrophones (result.sounds);

            // Streams of the old sounds stop being filled before the new ones can start.
            owner.streaming.advanceEpoch();
            owner.swapIn (result);
        }

        // The result goes here with whatever it still holds (everything, after an aborted load).
    }

    // Progress is stored first, so a thread that sees loading turn false here also reads progress
    // as 1.
    owner.progress.exchange (1.0f);
    owner.loading.exchange (false);
}

void SamplerEngine::LoadThread::waitUntilFinished (juce::Thread& thread)
{
    // The wait returns false only on a timeout, and at once with true if the thread is not
    // running.
    while (! thread.waitForThreadToExit (2000))
        juce::Logger::writeToLog ("velmo: waiting for the library load thread to finish");
}

bool SamplerEngine::LoadThread::loadFlatLibrary (LoadResult& result)
{
    auto& owner = *engine;
    const auto& folder = libraryFolder;

    if (! LibraryLayout::isExistingFolder (folder))
        return false;

    std::vector<FlatFileEntry> entries;
    std::set<int> notes;

    for (const auto& file : LibraryLayout::listSampleFiles (folder))
    {
        if (threadShouldExit())
            return false;

        int note = 0, layer = 0;

        if (! LibraryLayout::parseFlatSampleName (file.getFileNameWithoutExtension(), note, layer))
            continue;

        entries.push_back ({ file, note, layer });
        notes.insert (note);
    }

    // Layers of one note share a key range: two files for note 60 give two entries but one note
    // here. Every entry's note is in the set the table is built from.
    const auto noteTable = BankBuilder::rangeTable ({ notes.begin(), notes.end() }, 0, false);
    const auto total = (float) entries.size();
    const SampleArena::Ptr arena (new SampleArena());
    int visited = 0;

    for (const auto& entry : entries)
    {
        if (threadShouldExit())
            return false;

        // Counted before opening, so unreadable files still advance progress: with four files and
        // the second unreadable, the stored values are 0.25, 0.75 and 1.
        ++visited;

        auto reader = SampleFileOpener::openReader (owner.formatManager, entry.file, this);

        if (reader == nullptr)
            continue;

        const auto [low, high] = noteTable.at (entry.note);
        const auto velocities = LibraryLayout::flatLayerVelocities (entry.layer);

        PianoSound::Ptr sound (new PianoSound (entry.file.getFileNameWithoutExtension(), nullptr, nullptr, nullptr,
                                               entry.note, low, high, velocities.low, velocities.high));
        sound->arena = arena;
        sound->loadMic (MicId::close, *reader, true);
        sound->keyLow = low;
        sound->keyHigh = high;
        sound->velLow = velocities.low;
        sound->velHigh = velocities.high;
        sound->sourceRate = reader->sampleRate;
        sound->firstMic = (int) MicId::close;
        sound->micCount = 1;
        sound->stereo = false;

        // The array takes its own reference, which keeps the sound alive after the local pointer
        // goes.
        result.sounds.add (sound.get());
        owner.progress.exchange ((float) visited / total);
    }

    result.resetMechanicalNoises (loadMechanicalNoises (folder.getParentDirectory().getChildFile ("Mechanical"),
                                                        owner.formatManager, nullptr));
    result.complete = false;
    result.maxRoundRobin = 1;
    return ! result.sounds.isEmpty();
}
