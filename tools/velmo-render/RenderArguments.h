#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The offline render's textual inputs: inline note lists, controller messages and parameter
    values, each checked strictly and refused with a message that says what was expected. */
class RenderArguments
{
public:
    /** One note of an inline note list. */
    struct Note
    {
        int noteNumber = 60;          // 0 to 127
        int velocity = 100;           // 1 to 127
        double startSeconds = 0.0;    // >= 0
        double durationSeconds = 1.0; // > 0
    };

    /** One controller message of a --cc list. */
    struct Controller
    {
        int number = 1;       // 0 to 127
        int value = 0;        // 0 to 127
        double seconds = 0.0; // >= 0
        int channel = 1;      // 1 to 16
    };

    /** Parses "note:velocity:start:duration" items separated by commas and appends them to
        `notes`; on failure nothing is appended. */
    static juce::Result parseNotes (const juce::String& text, std::vector<Note>& notes);

    /** Parses "controller:value:seconds[:channel]", e.g. "1:0:0" or "64:127:0.5:2". */
    static juce::Result parseController (const juce::String& text, Controller& controller);

    /** Reads a value for a parameter of `parameters`: a number in its own units, a choice also by
        its name, a switch also as true/false/on/off; it must lie in the parameter's range. */
    static juce::Result parseParameterValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& parameterID,
                                             const juce::String& valueText, juce::RangedAudioParameter*& parameter,
                                             float& result);

    /** Strict number parsing: the whole text must be one finite number. */
    static bool parseNumber (const juce::String& text, double& result);
};
