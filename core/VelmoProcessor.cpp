#include "core/VelmoProcessor.h"

#include "core/ParameterTable.h"
#include "core/PluginSettings.h"
#include "sampler/PianoVoice.h"
#include "ui/editor/VelmoEditor.h"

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
    : VelmoProcessor (libraryServiceAddress, downloadRetryDelayMs)
{
}

VelmoProcessor::VelmoProcessor (const juce::String& libraryServiceAddress, int retryDelayMs)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "Parameters", createParameterLayout()),
      libraryDownloader (libraryServiceAddress, retryDelayMs)
{
    // The microphones to load, from the settings
    sampler.setMicMask (micMaskFromSettings());

    // The 48 voices exist for the whole run; the synthesiser owns them
    sampler.createVoices();

    // The engine and every voice read tuning ratios through the processor's tuning manager
    sampler.setMicrotuning (&microtuning);

    // Follow an MTS-ESP master as the settings say, and let the tuning consult it
    applyMtsFollow();
    microtuning.setExternalSource (&mtsClient);

    // The library, when the search finds one (the search saves what it finds)
    if (const auto folder = SamplerEngine::findLibraryFolder(); folder.getFullPathName().isNotEmpty())
        useLibraryFolder (folder);

    // Moments: installs or refreshes the factory files and makes "velmo" current
    presetManager = std::make_unique<PresetManager> (parameters);
    presetManager->ensureFactoryMoments();

    // Later changes of the bed and the texture set reload them; the moment just loaded chose them
    // before anyone listened, so they are requested once more.
    attachLoaderRequests();

    if (libraryPath.load().isNotEmpty())
    {
        reloadAtmosBed();
        reloadTextureSet();
    }

    // Voices start texture notes, and the synthesiser's note-offs release them.
    sampler.setTexturePlayer (&texturePlayer);

    // The moment made current above is where a fresh instrument starts, not a step to undo. The
    // tree takes its values (recording them as undo steps) only when it flushes them, on its timer
    // or when the state is copied: they are flushed here, then the history is cleared.
    parameters.copyState();
    undoManager.clearUndoHistory();
}

VelmoProcessor::~VelmoProcessor()
{
    masterReference.clear();

    // The download winds down while the other members go; its member waits for it.
    libraryDownloader.signalThreadShouldExit();

    // No reload may start while the members go.
    atmosBedAttachment.reset();
    atmosBedKick.cancelPendingUpdate();
    textureSetAttachment.reset();
    textureSetKick.cancelPendingUpdate();
}

//==============================================================================
// Loader requests

void VelmoProcessor::attachLoaderRequests()
{
    // An attachment reports the parameter's value in its own units: the choice index. Only a
    // changed index kicks a reload, on the message thread.
    auto attach = [this] (const char* parameterID, AsyncKick& kick, std::atomic<int>& index,
                          std::function<void()> reload, std::function<void()> beforeEachChange)
        -> std::unique_ptr<juce::ParameterAttachment> {
        kick.callback = std::move (reload);
        auto* parameter = parameters.getParameter (parameterID);

        if (parameter == nullptr)
            return {};

        return std::make_unique<juce::ParameterAttachment> (*parameter, [&kick, &index, beforeEachChange] (float value) {
            if (beforeEachChange)
                beforeEachChange();

            const int chosen = juce::roundToInt (value);

            if (index.exchange (chosen) != chosen)
                kick.triggerAsyncUpdate();
        });
    };

    atmosBedAttachment = attach ("atmosBed", atmosBedKick, atmosBedIndex, [this] { reloadAtmosBed(); }, {});

    // A new texture set also ends the mod wheel's hold on the texture intensity.
    textureSetAttachment = attach (
        "textureSet", textureSetKick, textureSetIndex, [this] { reloadTextureSet(); },
        [this] { textureIntensityFromModWheel.store (false); });
}

juce::String VelmoProcessor::chosenName (const char* parameterID) const
{
    const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameters.getParameter (parameterID));

    if (choice == nullptr)
        return {};

    const int index = choice->getIndex();
    return index > 0 && index < choice->choices.size() ? choice->choices[index] : juce::String();
}

void VelmoProcessor::reloadAtmosBed()
{
    const auto root = libraryPath.load();

    if (root.isEmpty())
    {
        atmosBedIndex.store (-1);
        return;
    }

    atmosBedLoader.load (AtmosBedLoader::bedsFolder (juce::File (root)), chosenName ("atmosBed"));
}

void VelmoProcessor::reloadTextureSet()
{
    const auto root = libraryPath.load();

    if (root.isEmpty())
    {
        textureSetIndex.store (-1);
        return;
    }

    const auto name = chosenName ("textureSet");
    textureSetLoader.load (name.isNotEmpty() ? TextureSetLoader::setFolder (juce::File (root), name) : juce::File());
}

bool VelmoProcessor::areLoopLoadersBusy() const
{
    return noiseLoopLoader.isLoading() || atmosBedLoader.isLoading() || textureSetLoader.isLoading();
}

void VelmoProcessor::startLibraryDownload (const juce::File& folder)
{
    const juce::WeakReference<VelmoProcessor> processor (this);

    libraryDownloader.start (downloadRequestText, folder, [processor] (const juce::File& installed) {
        if (auto* p = processor.get())
        {
            p->saveLibraryFolder (installed);
            p->useLibraryFolder (installed);
        }
    });
}

bool VelmoProcessor::saveLibraryFolder (const juce::File& folder)
{
    const auto saved = saveLibraryPath (folder.getFullPathName());
    libraryFolderRefused = ! saved;
    return saved;
}

bool VelmoProcessor::isLibraryFolderUnsaved() const
{
    // A later save of the file (another choice, once it can be written) takes the folder with it.
    return libraryFolderRefused && PluginSettings::isUnsaved (PluginSettings::libraryPathKey);
}

void VelmoProcessor::stopLibraryDownload()
{
    libraryDownloader.signalThreadShouldExit();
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
    sampler.setMicMask (micMaskFromSettings());
    sampler.loadLibrary (folder);
    noiseLoopLoader.start (folder);
    libraryPath.store (folder.getFullPathName());
    reloadAtmosBed();
    reloadTextureSet();
}

int VelmoProcessor::limiterLookaheadFor (double sampleRate) noexcept
{
    return OutputLimiter::delayLengthFor (sampleRate);
}

void VelmoProcessor::applyCpuEcoMode()
{
    const bool eco = getPluginSettings().getBoolValue (PluginSettings::cpuEcoModeKey, false);
    ecoMode.store (eco, std::memory_order_relaxed);
    sampler.setEcoMode (eco);
    texturePlayer.setSlotCount (eco ? TexturePlayer::ecoSlots : TexturePlayer::numSlots);
    renderPath.setEcoMode (eco);
}

void VelmoProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const double fs = sampleRate;
    currentSampleRate = fs;

    // The piano, its sample players and its disk streaming at the new rate
    sampler.prepare (fs);

    // The piano hand-off's tables and the block's own state at the new rate
    renderPath.prepare (fs, maximumExpectedSamplesPerBlock);

    // Latency (the effects chain's and the output limiter's), told to the host only when it changes
    const int latency = renderPath.getLatencySamples();

    if (latency != getLatencySamples())
        setLatencySamples (latency);

    // The voice limit and the lighter resonance of the eco mode
    applyCpuEcoMode();
}

void VelmoProcessor::releaseResources()
{
    sampler.stopStreaming();
    renderPath.release();
}

void VelmoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    renderPath.process (buffer, midi, { isNonRealtime(), getPlayHead() });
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

    // The longest moment name a state keeps: a file name's longest, far above what a saved
    // moment's name may be.
    constexpr int maxStateNameLength = 128;

    // Whether a state's moment name is one the instrument could hold: not longer than
    // maxStateNameLength and without control characters. Anything else would be written back as
    // a run of character references that the next restore refuses, losing the whole state.
    bool isKeptStateName (const juce::String& name)
    {
        if (name.length() > maxStateNameLength)
            return false;

        for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return false;

        return true;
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

bool VelmoProcessor::isReadableState (const void* data, int sizeInBytes)
{
    return parseStateBlock (data, sizeInBytes) != nullptr;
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

        if (name.isEmpty() || ! isKeptStateName (name))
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
