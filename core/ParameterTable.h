#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The table of the plug-in's 114 parameters and the factory that turns it into a parameter layout.
    The order of the rows is the order of the parameters in the processor (index = row). */
class ParameterTable
{
public:
    enum class Kind
    {
        floating,
        boolean,
        choice,
        integer
    };

    struct Row
    {
        const char* id;
        const char* name;
        Kind kind;
        float start, end, step, skew; // floats: the range; the integer: minimum and maximum
        float defaultValue;           // in the parameter's own units; a choice's default index
        const char* label;
        bool automatable;
        juce::StringArray choices;
    };

    static constexpr int numParameters = 114;
    static constexpr int versionHint = 1;

    /** All rows in creation order. */
    static const std::vector<Row>& rows();

    /** The default of the parameter with the ID, in its own units (0 for an ID of no row, which
        an assertion catches). */
    static float defaultOf (const char* id);

    /** Builds the layout: every parameter newly created, in row order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** The custom text functions of "dynamics" (shown in percent of its 1.25 maximum). */
    static juce::String dynamicsToText (float value, int maximumLength);
    static float dynamicsFromText (const juce::String& text);

    /** The custom value-to-text of "textureAttack" and "textureRelease": one decimal place. */
    static juce::String secondsToText (float value, int maximumLength);
};
