#include "sampler/SamplerEngine.h"

#include "sampler/AuxiliarySetLoader.h"
#include "sampler/BankBuilder.h"
#include "sampler/LevelMatcher.h"
#include "sampler/PianoVoice.h"
#include "sampler/TextureNotes.h"

#include <algorithm>

//==============================================================================
SamplerEngine::SamplerEngine()
{
    formatManager.registerBasicFormats();
    voiceResources.streaming = &streaming;
    voiceResources.releasePlayer = &releasePlayer;
    voiceResources.noisePlayer = &mechanicalPlayer;
    voiceResources.feltPlayer = &feltPlayer;
    voiceResources.synth = &synthesiser;
    voiceResources.velocityCurve = velocityCurve.getTable().data();
    voiceResources.stretchCents = stretchTable.getTable().data();
    connectSynthesiser();
}

void SamplerEngine::connectSynthesiser() noexcept
{
    voiceResources.texturePlayer = texturePlayer;
    synthesiser.connect ({ &mechanicalPlayer, &releasePlayer, &feltPlayer, texturePlayer });
}

void SamplerEngine::setTexturePlayer (TextureNotes* player) noexcept
{
    texturePlayer = player;
    connectSynthesiser();
}

void SamplerEngine::setMicrotuning (MicrotuningManager* manager) noexcept
{
    voiceResources.microtuning = manager;
}

void SamplerEngine::createVoices()
{
    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto* voice = new PianoVoice (voiceResources);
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

void SamplerEngine::resetTables() noexcept
{
    velocityCurve.reset();
    stretchTable.reset();
}

void SamplerEngine::setEcoMode (bool eco) noexcept
{
    synthesiser.setVoiceCap (eco ? PianoSynthesiser::ecoVoiceCap : PianoSynthesiser::defaultVoiceCap);
}

void SamplerEngine::stopStreaming()
{
    streaming.stopStreamer();
}

void SamplerEngine::seedVoices (uint64_t seed) noexcept
{
    for (size_t i = 0; i < voices.size(); ++i)
        if (auto* voice = voices[i])
            voice->seedRandomness ((juce::uint64) seed * (juce::uint64) voices.size() + i);
}

//==============================================================================
// The block

void SamplerEngine::waitForStreams (bool offline, int numSamples) noexcept
{
    streaming.setOfflineMode (offline);
    streaming.waitForOfflineData (numSamples);
}

ColourInputs SamplerEngine::renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const PianoBlock& block) noexcept
{
    ColourInputs state;

    {
        // One hold of the lock for the voices and the sample players their notes start: a library
        // swap on the load thread stops every voice (and so every player's notes) under it, and
        // the voices' settings depend on the notes they play.
        const juce::ScopedLock lock (synthesiser.getLock());
        applyBlock (block);
        synthesiser.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());

        // The load thread changes the bank flags under this lock, so the copy is taken here.
        state.sustain = synthesiser.getSustainValue();
        state.heldKeys = synthesiser.getKeysHeld();
        state.unaCordaBankLoaded = synthesiser.getBankFlags().hasUnaCordaBank;
        state.softPedal = synthesiser.getSoftPedal();
        state.unaCorda = synthesiser.getUnaCordaAmount();
        state.hasSeparateMics = isStructuredLibrary();

        mechanicalPlayer.adoptPending();
        mechanicalPlayer.renderBlock (buffer);
        feltPlayer.adoptPending();
        feltPlayer.renderBlock (buffer);
        releasePlayer.adoptPending();
        releasePlayer.renderBlock (buffer);
    }

    // A played note (not a raindrop) excites the player-movement loops.
    const auto playedNoteOn = std::any_of (midi.begin(), midi.end(), [] (const juce::MidiMessageMetadata event) {
        const auto* bytes = event.data;
        return event.numBytes >= 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0
               && (bytes[0] & 0x0f) != PianoSynthesiser::raindropChannel - 1;
    });

    movementHolder.adoptPending();
    movementHolder.renderBlock (buffer, block.movementOn, block.movementVolume, block.movementIntensity, playedNoteOn);
    return state;
}

void SamplerEngine::applyBlock (const PianoBlock& block) noexcept
{
    // The MPE zone first, so that the voices get this block's bend range.
    synthesiser.applyBlockSettings (block.synthesiser);

    // The tables are rebuilt in place only when their values moved; the voices read them there.
    velocityCurve.tableFor (block.velocityHandleX, block.velocityHandleY);
    stretchTable.tableFor (block.stretchTuning);

    auto settings = block.voices;
    settings.startJitter = randomStartOffset;
    settings.bendRange = synthesiser.getVoiceBendRange();

    // Without separate microphones (the flat layout) only the close signal sounds, at unity.
    if (isStructuredLibrary())
        settings.targetGains = block.microphoneGains;
    else
        settings.targetGains = { 1.0f, 0.0f, 0.0f };

    for (auto* voice : voices)
        if (voice != nullptr)
            voice->pushSettings (settings);

    // Samples that voices start while an event is handled begin at the event's position; the
    // synthesiser sets that offset per event, starting from 0 each block.
    mechanicalPlayer.setStartOffset (0);
    releasePlayer.setStartOffset (0);
    feltPlayer.setStartOffset (0);

    if (texturePlayer != nullptr)
        texturePlayer->setEventOffset (0);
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
