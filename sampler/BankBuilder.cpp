/*
 * Turns a folder of sample files into sounds in separate passes. The first parses the
 * close-microphone files, the second derives note and velocity ranges from the complete set, and
 * only then are sounds built, because a range depends on the neighbouring recordings. Each entry
 * is built on the load thread or on one of several pool workers and leaves its result in its own
 * slot of the shared context. The slots are gathered into the caller's array after all builders
 * have ended, so a cancelled load adds nothing to it.
 */
#include "sampler/BankBuilder.h"

#include "sampler/BuildPool.h"
#include "sampler/SampleFileOpener.h"
#include "sampler/SamplerEngine.h"

#include <set>

namespace
{
    bool isExitRequested (juce::Thread* thread)
    {
        // A null thread means the load cannot be interrupted.
        return thread != nullptr && thread->threadShouldExit();
    }
}

//==============================================================================
BankBuilder::RangeTable BankBuilder::rangeTable (const std::vector<int>& keys, int lowest, bool pedalTop)
{
    RangeTable table;
    const auto n = keys.size();

    for (size_t i = 0; i < n; ++i)
    {
        // A lone key takes both end cases: key 60 with `lowest` 0 covers 0 to 127.
        const int key = keys[i];
        const int low = i == 0 ? lowest : (keys[i - 1] + key + 1) / 2;
        int high = i + 1 == n ? 127 : (key + keys[i + 1]) / 2;

        // A top key of 80 ends at 92, so the table leaves 93 to 127 without a range; from key 115
        // upward the end stays at 127.
        if (pedalTop && i + 1 == n)
            high = juce::jmin (key, 115) + 12;

        table[key] = { low, high };
    }

    return table;
}

int BankBuilder::buildBankSounds (const juce::File& folder, SampleBank bank, bool streamed, SoundArray& sounds,
                                  juce::Thread* thread, SampleArena* arena)
{
    const auto closeFolder = folder.getChildFile (LibraryLayout::micFolderName (MicId::close));
    const auto overheadFolder = folder.getChildFile (LibraryLayout::micFolderName (MicId::overhead));
    const auto roomFolder = folder.getChildFile (LibraryLayout::micFolderName (MicId::room));

    // The close files define the bank: without their folder, overhead and room recordings alone
    // produce nothing.
    if (! LibraryLayout::isExistingFolder (closeFolder))
        return 0;

    BankBuildContext context;
    // Sets, because many files share a note or a velocity while rangeTable needs each key once and
    // in ascending order.
    std::set<int> notes, velocities;

    for (const auto& file : LibraryLayout::listSampleFiles (closeFolder))
    {
        if (isExitRequested (thread))
            return 0;

        BankFileEntry entry;

        // A file whose name does not parse is skipped, and so has no influence on the ranges of
        // the others.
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
    // Velocities start at 1 rather than 0, since MIDI treats a note-on with velocity 0 as a
    // note-off.
    context.velocityTable = rangeTable ({ velocities.begin(), velocities.end() }, 1, bank == SampleBank::sustainpedal);
    context.streaming = streamed;
    context.engine = &owner;
    context.bank = bank;
    context.total = (int) context.entries.size();
    // Sized before any builder starts: workers write their slots concurrently, so the vector must
    // not grow or move during the build.
    context.results.resize (context.entries.size());
    context.thread = thread;
    context.arena = arena != nullptr ? arena : new SampleArena();

    // Room for every microphone's stereo preload in one block: mono files leave part of it untouched.
    if (streamed)
        context.arena->reserve ((size_t) context.total * (size_t) LibraryLayout::numMics * 2 * PianoSound::preloadFrames * sizeof (float));

    // Without a thread the build stays on the caller whatever the bank's size. With one, 63 files
    // are still built here and 64 go to the pool.
    if (thread == nullptr || BuildPool::poolWorkers (context.total, juce::SystemStats::getNumCpus()) == 0)
    {
        for (int i = 0; i < context.total; ++i)
        {
            if (isExitRequested (thread))
                break;

            buildSound (context, i, owner.formatManager);
        }
    }
    else
    {
        BuildPool::build (context);
    }

    if (isExitRequested (thread))
        return 0; // the sounds built so far go with the context

    // Starts at 1 because a return of 0 tells the caller that the bank gave nothing. Entries whose
    // sound failed to build still count towards the maximum.
    int maxRoundRobin = 1;

    for (size_t i = 0; i < context.entries.size(); ++i)
    {
        maxRoundRobin = juce::jmax (maxRoundRobin, context.entries[i].roundRobin);

        // An empty slot belongs to a close file that could not be opened. Walking the slots keeps
        // the sounds in entry order, whichever worker finished first.
        if (context.results[i] != nullptr)
            sounds.add (context.results[i].get());
    }

    return maxRoundRobin;
}

void BankBuilder::buildSound (BankBuildContext& context, int index, juce::AudioFormatManager& formats)
{
    const auto& entry = context.entries[(size_t) index];
    // Read once per sound, so that all its microphones are chosen from the same mask even if the
    // setting changes during the load.
    const int mask = owner.micMask.load (std::memory_order_relaxed);
    // Opened even when the mask leaves the close microphone out, so a failure here drops the entry
    // together with its siblings.
    const auto closeReader = SampleFileOpener::openReader (formats, entry.closeFile, context.thread);

    if (closeReader == nullptr)
        return;

    const auto sound = context.streaming ? makeStreamedSound (context, entry, *closeReader, formats, mask)
                                         : makeLoadedSound (context, entry, *closeReader, formats, mask);

    sound->roundRobin = juce::jmax (1, entry.roundRobin);
    sound->bank = (int) context.bank;
    sound->velocity = entry.velocity;

    context.results[(size_t) index] = sound;
    // fetch_add returns the count before the addition, hence the + 1: the third sound finished out
    // of 12 reports 0.25.
    const int done = context.done.fetch_add (1) + 1;

    if (context.thread != nullptr && context.total > 0)
        owner.progress.exchange ((float) done / (float) context.total);
}

PianoSound::Ptr BankBuilder::makeStreamedSound (const BankBuildContext& context, const BankFileEntry& entry,
                                                juce::AudioFormatReader& closeReader, juce::AudioFormatManager& formats, int mask)
{
    const auto [lowNote, highNote] = context.noteTable.at (entry.note);
    const auto [lowVel, highVel] = context.velocityTable.at (entry.velocity);
    PianoSound::Ptr sound = new PianoSound (entry.closeFile.getFileNameWithoutExtension(), nullptr, nullptr, nullptr,
                                            entry.note, lowNote, highNote, lowVel, highVel);
    // Set before the preloads below, which go into this arena.
    sound->arena = context.arena;

    if (LibraryLayout::hasMic (mask, MicId::close))
        sound->preloadMic (MicId::close, entry.closeFile.getFullPathName(), closeReader);

    for (const auto& [mic, file] : { std::pair { MicId::overhead, entry.overheadFile }, std::pair { MicId::room, entry.roomFile } })
        if (auto reader = openSibling (formats, mask, mic, file, context.thread))
            sound->preloadMic (mic, file.getFullPathName(), *reader);

    // Read back from the sound instead of the mask, because a microphone in the mask may have no
    // file or one that cannot be opened.
    const bool close = sound->hasMic[(size_t) MicId::close];
    const bool overhead = sound->hasMic[(size_t) MicId::overhead];
    const bool room = sound->hasMic[(size_t) MicId::room];

    if (close || overhead || room)
    {
        // Index of the first microphone present: with only overhead and room, firstMic is 1 and
        // micCount is 2.
        sound->firstMic = close ? 0 : (overhead ? 1 : 2);
        sound->micCount = (int) close + (int) overhead + (int) room;
        sound->keyLow = lowNote;
        sound->keyHigh = highNote;
        sound->velLow = lowVel;
        sound->velHigh = highVel;
    }
    else
    {
        // The low end lies above the high end, so no note from 0 to 127 fits. The sound is still
        // returned and takes its place in the bank.
        sound->keyLow = 128; // answers no note
        sound->keyHigh = 0;
    }

    return sound;
}

PianoSound::Ptr BankBuilder::makeLoadedSound (const BankBuildContext& context, const BankFileEntry& entry,
                                              juce::AudioFormatReader& closeReader, juce::AudioFormatManager& formats, int mask)
{
    const auto [lowNote, highNote] = context.noteTable.at (entry.note);
    const auto [lowVel, highVel] = context.velocityTable.at (entry.velocity);
    // These readers are destroyed on return, and the constructor below receives plain pointers to
    // them, null for a microphone left out.
    auto overheadReader = openSibling (formats, mask, MicId::overhead, entry.overheadFile, context.thread);
    auto roomReader = openSibling (formats, mask, MicId::room, entry.roomFile, context.thread);

    return new PianoSound (entry.closeFile.getFileNameWithoutExtension(), &closeReader, overheadReader.get(),
                           roomReader.get(), entry.note, lowNote, highNote, lowVel, highVel);
}

std::unique_ptr<juce::AudioFormatReader> BankBuilder::openSibling (juce::AudioFormatManager& formats, int mask, MicId mic,
                                                                   const juce::File& file, const juce::Thread* thread)
{
    if (! LibraryLayout::hasMic (mask, mic) || file == juce::File())
        return nullptr;

    return SampleFileOpener::openReader (formats, file, thread);
}
