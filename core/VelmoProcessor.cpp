#include "core/VelmoProcessor.h"

#include "core/ParameterTable.h"
#include "core/PluginSettings.h"
#include "ui/editor/VelmoEditor.h"

#include <cstring>

VelmoProcessor::VelmoProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "Parameters", createParameterLayout())
{
    // 4: the microphones to load, from the settings
    sampler.micMask.store (micMaskFromSettings());

    // 7: the engine reads tuning ratios through the processor's tuning manager
    sampler.tuning = &microtuning;

    // 8, 9: follow an MTS-ESP master as the settings say, and let the tuning consult it
    applyMtsFollow();
    microtuning.setExternalSource (&mtsClient);

    // 11: moments; installs or refreshes the factory files and makes "velmo" current
    presetManager = std::make_unique<PresetManager> (parameters);
    presetManager->ensureFactoryMoments();
}

VelmoProcessor::~VelmoProcessor()
{
    masterReference.clear();
}

void VelmoProcessor::applyMtsFollow()
{
    mtsClient.followMaster.store (getPluginSettings().getBoolValue (PluginSettings::mtsFollowKey, true));
}

juce::AudioProcessorValueTreeState::ParameterLayout VelmoProcessor::createParameterLayout()
{
    return ParameterTable::createLayout();
}

void VelmoProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    currentSampleRate = sampleRate;
}

void VelmoProcessor::releaseResources()
{
}

void VelmoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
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

    // A state value as a float; `fallback` when the attribute is missing or not a finite number.
    float stateValue (const juce::ValueTree& child, float fallback)
    {
        float value = fallback;

        if (child.isValid() && child.hasProperty ("value")
            && PresetManager::readValue (child.getProperty ("value").toString(), value))
            return value;

        return fallback;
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

        if (child.isValid() && child.hasProperty ("value")
            && PresetManager::readValue (child.getProperty ("value").toString(), value))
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
