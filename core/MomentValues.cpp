/*
 * Carries parameter values between moments and the live parameters. Loading takes the elements of
 * a moment file's root, or the value list of a factory moment, and sends each value to its
 * parameter as a normalised, host-notified change. Writing goes the other way, from a copy of the
 * parameter state through XML to a file.
 */
#include "core/MomentValues.h"

#include "core/AtomicFileWriter.h"
#include "core/MomentFiles.h"

#include <set>

namespace
{
    juce::Array<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessorValueTreeState& tree)
    {
        juce::Array<juce::RangedAudioParameter*> result;

        for (auto* p : tree.processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                result.add (ranged);

        return result;
    }

    // The moment file format: declaration, "\r\n" line ends, wrapped at 60 characters.
    juce::XmlElement::TextFormat momentFormat()
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = 60;
        format.newLineChars = "\r\n";
        format.addDefaultHeader = true;
        return format;
    }
}

MomentValues::MomentValues (juce::AudioProcessorValueTreeState& tree) : parameters (tree)
{
}

// Takes a value in the parameter's own units; an id without a parameter is skipped.
void MomentValues::set (const juce::String& id, float value)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Touches only the ids the moment lists, so the others keep whatever was set before.
void MomentValues::applyFactory (const FactoryMoments::Values& moment)
{
    for (const auto& [id, value] : moment.values)
        set (id, value);
}

void MomentValues::applyElements (const juce::XmlElement& root)
{
    // Ids that received a value. An element with a missing or non-finite value is not recorded, so
    // its parameter ends at its default below; when an id occurs twice, the last usable value
    // wins.
    std::set<juce::String> applied;

    for (auto* child : root.getChildIterator())
    {
        if (child->isTextElement())
            continue;

        const auto id = child->getStringAttribute ("id");

        if (id.isEmpty() || ! child->hasAttribute ("value"))
            continue;

        auto* parameter = parameters.getParameter (id);
        float value = 0.0f;

        if (parameter == nullptr || ! MomentFiles::readValue (child->getStringAttribute ("value"), value))
            continue;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        applied.insert (id);
    }

    for (auto* parameter : rangedParameters (parameters))
        if (applied.count (parameter->paramID) == 0)
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

void MomentValues::resetToFactoryBase()
{
    for (auto* parameter : rangedParameters (parameters))
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    // Must come after the defaults, which would otherwise overwrite these values.
    for (const auto& [id, value] : FactoryMoments::baseOverrides())
        set (id, value);
}

bool MomentValues::write (const juce::File& file, const juce::Identifier& attribute, const juce::String& attributeValue)
{
    auto xml = parameters.copyState().createXml();

    if (xml == nullptr)
        return false;

    if (attributeValue.isNotEmpty())
        xml->setAttribute (attribute, attributeValue);

    // A moment is the user's file: a link is written through, a read-only one refused.
    return AtomicFileWriter::replace (file, xml->toString (momentFormat()), AtomicFileWriter::Existing::usersOwn);
}
