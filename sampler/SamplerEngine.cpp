#include "sampler/SamplerEngine.h"

#include "sampler/AuxiliarySetLoader.h"
#include "sampler/BankBuilder.h"
#include "sampler/LevelMatcher.h"
#include "sampler/PianoVoice.h"

//==============================================================================
SamplerEngine::SamplerEngine()
{
    formatManager.registerBasicFormats();
    connectSynthesiser();
}

void SamplerEngine::connectSynthesiser() noexcept
{
    synthesiser.connect ({ &mechanicalPlayer, &releasePlayer, &feltPlayer, texturePlayer });
}

void SamplerEngine::setTexturePlayer (TextureNotes* player) noexcept
{
    texturePlayer = player;
    connectSynthesiser();
}

void SamplerEngine::setMicrotuning (MicrotuningManager* manager) noexcept
{
    tuning = manager;

    for (auto* voice : voices)
        if (voice != nullptr)
            voice->setMicrotuning (manager);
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

void SamplerEngine::loadLibrary (const juce::File& folder)
{
    stopLoading();

    loading.exchange (true);
    progress.exchange (0.0f);

    loadThread = std::make_unique<LoadThread> (*this, folder, LibraryLayout::bankFolderName (SampleBank::normal));
    loadThread->startThread (juce::Thread::Priority::normal);
}

void SamplerEngine::stopLoading()
{
    if (loadThread != nullptr && loadThread->isThreadRunning())
    {
        loadThread->signalThreadShouldExit();
        LoadThread::waitUntilFinished (*loadThread);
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
bool SamplerEngine::loadBanks (const juce::File& root, const juce::String& bankName, LoadResult& result, juce::Thread* thread)
{
    const bool primaryIsNormal = bankName == LibraryLayout::bankFolderName (SampleBank::normal);

    // Every bank's preloads share the load's arena, which goes when the last of its sounds goes.
    const SampleArena::Ptr arena (new SampleArena());

    // A bank counts only when it produced sounds: a folder of unreadable files adds nothing to choose from.
    const auto buildBank = [&] (const juce::File& folder, SampleBank bank, bool streamed) -> int {
        const int before = result.sounds.size();
        const int roundRobins = buildBankSounds (folder, bank, streamed, result.sounds, thread, arena.get());
        return result.sounds.size() > before ? roundRobins : 0;
    };

    const int primary = buildBank (root.getChildFile (bankName), SampleBank::normal, primaryIsNormal);

    if (primary == 0)
        return false;

    result.maxRoundRobin = primary;

    const auto optionalBank = [&] (SampleBank bank, bool& flag) {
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
            LevelMatcher::matchSustainPedalLevels (result.sounds);
    }

    optionalBank (SampleBank::unacorda, result.hasUnaCorda);
    optionalBank (SampleBank::halfspeed, result.hasHalfSpeed);
    optionalBank (SampleBank::vinyl, result.hasVinyl);

    if (const auto mechanical = LibraryLayout::mechanicalFolder (root); mechanical != juce::File())
    {
        result.resetMechanicalNoises (loadMechanicalNoises (mechanical, formatManager, thread));
        result.resetMovementLoops (AuxiliarySetLoader::loadMovementLoops (mechanical.getChildFile ("movement"), formatManager, thread));
        result.resetFeltSet (AuxiliarySetLoader::loadFeltSet (mechanical.getChildFile ("felt"), formatManager, thread));
    }

    const auto release = root.getChildFile ("release");

    if (primaryIsNormal && LibraryLayout::isExistingFolder (release))
        result.resetReleaseTable (AuxiliarySetLoader::loadReleaseTable (release, formatManager, micMask.load (std::memory_order_relaxed),
                                                                        thread));

    if ((thread != nullptr && thread->threadShouldExit()))
        return false;

    result.complete = true;
    return ! result.sounds.isEmpty();
}

int SamplerEngine::buildBankSounds (const juce::File& folder, SampleBank bank, bool streamed, SoundArray& sounds,
                                    juce::Thread* thread, SampleArena* arena)
{
    return BankBuilder (*this).buildBankSounds (folder, bank, streamed, sounds, thread, arena);
}

void SamplerEngine::buildSound (BankBuildContext& context, int index, juce::AudioFormatManager& formats)
{
    BankBuilder (*this).buildSound (context, index, formats);
}

std::unique_ptr<MechanicalNoiseSet> SamplerEngine::loadMechanicalNoises (const juce::File& folder, juce::AudioFormatManager& formats,
                                                                         juce::Thread* thread)
{
    return AuxiliarySetLoader::loadMechanicalNoises (folder, formats, thread);
}
