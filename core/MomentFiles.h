#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The moment files: the per-user presets folder, the names of its files, the rule for a name a
    user types, the file of a name (never outside its folder), and how a file and its values are
    read. Everything here runs on the message thread. */
class MomentFiles
{
public:
    static constexpr int maxXmlDepth = 32;

    /** What a user's moment of a factory name is renamed with. */
    static constexpr const char* protectedSuffix = " (oma)";

    /** The per-user presets folder (not created here). */
    static juce::File presetsFolder();

    /** Every moment file's name without extension, sorted case-insensitively. */
    static juce::StringArray allNames();

    /** The name list without the factory names. */
    static juce::StringArray userNames();

    /** The name a typed user-moment name is saved under; empty when the name is refused. */
    static juce::String userName (const juce::String& typedName);

    /** The file `name` + ".xml" directly inside `folder`, or an invalid File when the name would
        leave the folder (separators, a leading "~", an empty name). */
    static juce::File fileIn (const juce::File& folder, const juce::String& name);

    /** The existing file of a moment in the presets folder (an upper-case ".XML" is accepted too),
        or an invalid File when there is none. */
    static juce::File find (const juce::String& name);

    /** Parses moment or state XML. Nothing for text that is not XML or that nests deeper than
        maxXmlDepth. */
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::File& file);

    /** Reads a parameter value the way moment and state files store it (C locale, leading number,
        non-numbers as 0). False when the number is not finite or does not fit a float. */
    static bool readValue (const juce::String& text, float& result);

    /** Moves `file` in `folder` to "name (oma).xml" (or the next free "(oma)(2)", ...). False
        when it cannot be moved or the target would leave the folder. */
    static bool moveAside (const juce::File& folder, const juce::File& file, const juce::String& name);
};
