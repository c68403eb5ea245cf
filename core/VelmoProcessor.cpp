#include "core/VelmoProcessor.h"

#include "core/ParameterTable.h"
#include "core/PluginSettings.h"
#include "render/PianoHandOff.h"
#include "sampler/PianoVoice.h"
#include "ui/editor/VelmoEditor.h"

#include <cmath>
#include <cstring>

namespace
{
    // The base delay of the download's retry waits
    constexpr int downloadRetryDelayMs = 2000;
}

VelmoProcessor::VelmoProcessor()
    : VelmoProcessor (VELMO_LIBRARY_SERVICE_URL)
{
}

VelmoProcessor::VelmoProcessor (const juce::String& libraryServiceAddress)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "Parameters", createParameterLayout()),
      libraryDownloader (libraryServiceAddress, downloadRetryDelayMs)
{
    // 4: the microphones to load, from the settings
    sampler.micMask.store (micMaskFromSettings());

    // 5: the 48 voices exist for the whole run; the synthesiser owns them
    for (size_t i = 0; i < sampler.voices.size(); ++i)
    {
        auto* voice = new PianoVoice (&sampler.streaming, &sampler.releasePlayer);
        sampler.synthesiser.addVoice (voice);
        sampler.voices[i] = voice;
    }

    // 7: the engine and every voice read tuning ratios through the processor's tuning manager
    sampler.tuning = &microtuning;

    for (auto* voice : sampler.voices)
        voice->setMicrotuning (&microtuning);

    // 8, 9: follow an MTS-ESP master as the settings say, and let the tuning consult it
    applyMtsFollow();
    microtuning.setExternalSource (&mtsClient);

    // 10: the library, when the search finds one (the search saves what it finds)
    if (const auto folder = SamplerEngine::findLibraryFolder(); folder.getFullPathName().isNotEmpty())
        useLibraryFolder (folder);

    // 11: moments; installs or refreshes the factory files and makes "velmo" current
    presetManager = std::make_unique<PresetManager> (parameters);
    presetManager->ensureFactoryMoments();
}

VelmoProcessor::~VelmoProcessor()
{
    masterReference.clear();

    // The download winds down while the other members go; its member waits for it.
    libraryDownloader.signalThreadShouldExit();
}

void VelmoProcessor::startLibraryDownload (const juce::File& folder)
{
    const juce::WeakReference<VelmoProcessor> processor (this);

    libraryDownloader.start (downloadRequestText, folder, [processor] (const juce::File& installed)
    {
        if (auto* p = processor.get())
        {
            saveLibraryPath (installed.getFullPathName());
            p->useLibraryFolder (installed);
        }
    });
}

void VelmoProcessor::applyMtsFollow()
{
    mtsClient.followMaster.store (getPluginSettings().getBoolValue (PluginSettings::mtsFollowKey, true));
}

juce::AudioProcessorValueTreeState::ParameterLayout VelmoProcessor::createParameterLayout()
{
    return ParameterTable::createLayout();
}

void VelmoProcessor::useLibraryFolder (const juce::File& folder)
{
    // The microphone choice may have changed since the last load.
    sampler.micMask.store (micMaskFromSettings());
    sampler.loadLibrary (folder);
    libraryPath.store (folder.getFullPathName());
}

int VelmoProcessor::limiterLookaheadFor (double sampleRate) noexcept
{
    return OutputLimiter::delayLengthFor (sampleRate);
}

void VelmoProcessor::applyCpuEcoMode()
{
    const bool eco = getPluginSettings().getBoolValue (PluginSettings::cpuEcoModeKey, false);
    ecoMode.store (eco, std::memory_order_relaxed);
    sampler.synthesiser.voiceCap.store (eco ? 32 : 48, std::memory_order_relaxed);
}

void VelmoProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const double fs = sampleRate;
    const int blockSize = maximumExpectedSamplesPerBlock;
    currentSampleRate = fs;

    // 1: the piano's rate (the synthesiser passes it on to every voice)
    sampler.sampleRate = fs;
    sampler.synthesiser.setCurrentPlaybackSampleRate (fs);

    // 2: the sample players (all but the noise player fall back to 48000 for a rate of 0 or less)
    sampler.mechanicalPlayer.prepare (fs);
    sampler.releasePlayer.prepare (fs);
    sampler.movementHolder.prepare (fs);
    sampler.feltPlayer.prepare (fs);

    // 3: disk streaming (slots on the first preparation; a streamer thread whenever none runs)
    sampler.streaming.prepare (fs);

    // 4, 5: a linear velocity response and no stretch until the block builds the tables from the
    // parameters. Their caches are reset with them, or the block would think the tables still
    // matched the parameters and keep the reset tables until a parameter moved.
    for (size_t i = 0; i < sampler.velocityCurve.size(); ++i)
        sampler.velocityCurve[i] = (float) i / 127.0f;

    PianoHandOff::buildStretchTable (sampler.stretchTable, 0.0f);

    sampler.velocityCurveHandle = { -1.0f, -1.0f };
    sampler.stretchAmount = -1.0f;

    // 8: room for the MTS-ESP filter's rebuilt MIDI, so the block never grows the buffer
    filteredMidi.ensureSize ((size_t) (16 * juce::jmax (0, blockSize) + 4096));

    // 9, 10: the block's own state at the new rate (master gain ramp, room air, output limiter)
    prepareRenderPath (fs);

    // 11: latency, told to the host only when it changes
    const int latency = limiterLookaheadFor (fs);

    if (latency != getLatencySamples())
        setLatencySamples (latency);

    // 12
    applyCpuEcoMode();
}

void VelmoProcessor::releaseResources()
{
    sampler.streaming.stopStreamer();
}

//==============================================================================
// Block processing (audio thread). Nothing here allocates or touches the disk. It waits only for
// disk streams in a non-realtime render, and for the synthesiser's lock while a library load swaps
// in new sounds.

void VelmoProcessor::prepareRenderPath (double sampleRate)
{
    masterGainRamp.prepare (sampleRate);
    roomAir.prepare (sampleRate);
    outputLimiter.prepare (sampleRate);
}

void VelmoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    meters.startBlock();

    const int numSamples = buffer.getNumSamples();

    if (! buffer.hasBeenCleared())
        buffer.clear();

    takeBlockMidi (midi, numSamples);

    // Offline, the host does not wait for the disk: the block waits for its streams instead.
    sampler.streaming.setOfflineMode (isNonRealtime());
    sampler.streaming.waitForOfflineData (numSamples);

    renderPiano (buffer, midi, numSamples);
    renderSamplePlayers (buffer, midi);
    finishBlock (buffer, numSamples);
}

void VelmoProcessor::takeBlockMidi (juce::MidiBuffer& midi, int numSamples)
{
    // Notes of the on-screen keyboard join the block as ordinary MIDI; played notes light its keys.
    keyboardState.processNextMidiBuffer (midi, 0, numSamples, true);

    midiLearn.handleIncomingMidi (midi);

    // While an MTS-ESP master is followed it may drop note-ons; filteredMidi was sized at preparation.
    mtsClient.filterNotes (midi, filteredMidi);
}

void VelmoProcessor::renderPiano (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numSamples)
{
    // The settings go in under the lock too: a library swap on the load thread stops every voice
    // under this lock, and the voices' settings depend on the notes they play.
    const juce::ScopedLock lock (sampler.synthesiser.getLock());
    PianoHandOff::pushSettings (blockParameters, sampler);
    sampler.synthesiser.renderNextBlock (buffer, midi, 0, numSamples);
}

void VelmoProcessor::renderSamplePlayers (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    {
        // The voices start and stop these players' notes under the synthesiser's lock, and so does
        // a library swap on the load thread when it stops every voice: render them under it too.
        const juce::ScopedLock lock (sampler.synthesiser.getLock());
        sampler.mechanicalPlayer.adoptPending();
        sampler.mechanicalPlayer.renderBlock (buffer);
        sampler.feltPlayer.adoptPending();
        sampler.feltPlayer.renderBlock (buffer);
        sampler.releasePlayer.adoptPending();
        sampler.releasePlayer.renderBlock (buffer);
    }

    // A played note (not a raindrop on channel 16) excites the player-movement loops.
    bool playedNoteOn = false;

    for (const auto event : midi)
    {
        const auto* bytes = event.data;

        if (event.numBytes >= 3 && (bytes[0] & 0xf0) == 0x90 && bytes[2] > 0 && (bytes[0] & 0x0f) != 15)
        {
            playedNoteOn = true;
            break;
        }
    }

    sampler.movementHolder.adoptPending();
    sampler.movementHolder.renderBlock (buffer,
                                        BlockParameters::isOn (blockParameters.movementOn),
                                        BlockParameters::get (blockParameters.movementVolume),
                                        (int) std::lround (BlockParameters::get (blockParameters.movementIntensity)),
                                        playedNoteOn);
}

void VelmoProcessor::finishBlock (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (buffer.getNumChannels() > 0 && numSamples > 0)
    {
        masterGainRamp.process (buffer, numSamples, BlockParameters::get (blockParameters.masterGain));

        // The room air comes after the master gain, which does not scale it.
        const float airLevel = RoomAirGenerator::levelFor (BlockParameters::isOn (blockParameters.ambientNoiseOn),
                                                           BlockParameters::get (blockParameters.ambientNoise));
        roomAir.render (buffer, numSamples, airLevel, loopRandom);

        OutputLimiter::removeNonFinite (buffer, numSamples);
        outputLimiter.process (buffer, numSamples);
    }

    OutputMeters::publishPeaks (buffer, numSamples, outputPeakLeft, outputPeakRight);
    meters.publishLoad (numSamples, currentSampleRate, cpuLoad);
}

juce::AudioProcessorEditor* VelmoProcessor::createEditor()
{
    return new VelmoEditor (*this);
}

//==============================================================================
// Plug-in state: the parameter tree with the MIDI-learn mappings, the tuning and the moment name,
// in the framework's XML byte layout ("VC2!", length, one line of XML, a zero byte).
namespace
{
    constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!" read little-endian

    // Unwraps and parses a state block. Anything malformed (short, wrong magic, no text, text that
    // is not UTF-8 or not XML) gives nothing.
    std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);

        if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
            return {};

        const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length <= 0)
            return {};

        // The text ends at the length field or at a zero byte, whichever comes first.
        auto textBytes = (int) std::min (length, (juce::int64) sizeInBytes - 8);
        textBytes = (int) strnlen (bytes + 8, (size_t) textBytes);

        if (textBytes == 0)
            return {};

        if (! juce::CharPointer_UTF8::isValidString (bytes + 8, textBytes))
            return {};

        return PresetManager::parseXml (juce::String::fromUTF8 (bytes + 8, textBytes));
    }

    // Reads a state entry's "value" as a float; false when the entry or attribute is missing or
    // not a finite number.
    bool readStateValue (const juce::ValueTree& child, float& value)
    {
        return child.isValid() && child.hasProperty ("value")
            && PresetManager::readValue (child.getProperty ("value").toString(), value);
    }

    // A state value as a float; `fallback` when it cannot be read.
    float stateValue (const juce::ValueTree& child, float fallback)
    {
        float value = fallback;
        return readStateValue (child, value) ? value : fallback;
    }
}

void VelmoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    midiLearn.saveMappings (state);
    microtuning.saveState (state);

    auto xml = state.createXml();

    if (xml == nullptr)
        return;

    xml->setAttribute ("presetName", presetManager != nullptr ? presetManager->getCurrentName() : juce::String());
    copyXmlToBinary (*xml, destData);
}

void VelmoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    const auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    // Parameters: a missing or unreadable value returns the parameter to its default; the range
    // conversion clamps everything else into range.
    for (auto* p : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (parameter == nullptr)
            continue;

        const auto child = state.getChildWithProperty ("id", parameter->paramID);
        float value = 0.0f;

        if (readStateValue (child, value))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        else
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }

    // States of older versions held one "playerNoise" level that scaled the hammer and key noise.
    const auto playerNoise = state.getChildWithProperty ("id", "playerNoise");

    if (playerNoise.isValid())
    {
        const float scale = juce::jlimit (0.0f, 1.0f, stateValue (playerNoise, 1.0f));

        for (const auto* id : { "hammerNoise", "keyNoise" })
        {
            auto* parameter = parameters.getParameter (id);
            const auto saved = state.getChildWithProperty ("id", juce::String (id));

            if (parameter == nullptr || ! saved.isValid())
                continue;

            const float fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
            const float value = juce::jlimit (0.0f, 1.0f, stateValue (saved, fallback) * scale);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }

    midiLearn.loadMappings (state.getChildWithName ("MidiLearnMappings"));

    if (presetManager != nullptr)
    {
        auto name = xml->getStringAttribute ("presetName");

        if (name.isEmpty())
            name = "velmo";

        // A user moment's face lives in its file; a factory moment's face is its own name. Only a
        // plain file name inside the presets folder is ever read.
        juce::String face;

        if (! FactoryMoments::isFactoryName (name) && juce::File::createLegalFileName (name) == name)
            if (const auto file = PresetManager::findMomentFile (name); file.existsAsFile())
                if (const auto moment = PresetManager::parseXml (file))
                    face = moment->getStringAttribute ("faceOf");

        presetManager->setCurrentPreset (name, face);
    }

    microtuning.loadState (state);
}

bool VelmoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}
