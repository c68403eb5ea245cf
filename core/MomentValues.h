#pragma once

#include "core/FactoryMoments.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The parameter values of moments: applies a moment file's values (every parameter it does not
    name goes to its default), a factory moment's values and the factory base, and writes the
    current values as a moment file. Message thread. */
class MomentValues
{
public:
    explicit MomentValues (juce::AudioProcessorValueTreeState& parameters);

    /** Applies the parameter elements of a moment file's root; the others go to their defaults. */
    void applyElements (const juce::XmlElement& root);

    void applyFactory (const FactoryMoments::Values& moment);

    /** Every parameter at its default, except the factory base's own values. */
    void resetToFactoryBase();

    /** Writes the current values as a moment file, with `attribute` set when its value is not
        empty: through a link to the file it names, in the mode the file had. False when nothing
        could be written, or the file is read-only. */
    bool write (const juce::File& file, const juce::Identifier& attribute, const juce::String& attributeValue);

private:
    void set (const juce::String& id, float value);

    juce::AudioProcessorValueTreeState& parameters;
};
