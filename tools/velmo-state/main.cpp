// velmo-state: prints the state the standalone saved when its window closed ("filterState" in its
// settings file, in JUCE's own base64): the moment name, the tuning's temperament and root, and
// every parameter's stored value.

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
    // `main` returns these values as the process exit code, and the usage text spells out the same
    // numbers, so a change here has to be made there too.
    enum ExitCode
    {
        exitOk = 0,
        exitNoState = 1,    // no settings file, or no saved state in it
        exitBadInput = 2,   // bad arguments
        exitUnreadable = 3, // a saved state that is not the instrument's
        exitWriteFailed = 4 // --raw-out could not be written
    };

    const char* const usage =
        "usage: velmo-state [--settings FILE] [--get ID] [--raw-out FILE]\n"
        "  --settings FILE  the standalone's settings file (default ~/.config/Velmo.settings)\n"
        "  --get ID         print only this value (\"presetName\", \"temperament\", \"tuningRoot\" or a parameter ID)\n"
        "  --raw-out FILE   also write the state as raw bytes, for velmo-render --state\n"
        "Prints \"presetName=<name>\", the tuning's \"temperament=<0-5>\" and \"tuningRoot=<0-11>\", then\n"
        "\"<id>=<value>\" for every stored parameter, in its own units. Exit codes: 0 printed, 1 no saved\n"
        "state (or no such value), 2 bad arguments, 3 unreadable state, 4 --raw-out not written.\n";

    // Thrown by the helpers and by `main` itself; the one handler at the end of `main` prints the
    // message and returns the code.
    struct Failure
    {
        int code;
        juce::String message;
    };

    // The settings file the standalone host writes: a JUCE properties file (XML or binary).
    juce::MemoryBlock readSavedState (const juce::File& settingsFile)
    {
        if (! settingsFile.existsAsFile())
            throw Failure { exitNoState, "no settings file " + settingsFile.getFullPathName() };

        juce::PropertiesFile::Options options;
        // A negative delay turns the timed autosave off. Nothing here sets a value either, so the
        // settings file is read and not rewritten.
        options.millisecondsBeforeSaving = -1;
        const juce::PropertiesFile properties (settingsFile, options);
        const auto encoded = properties.getValue ("filterState");

        // `getValue` gives an empty string for a missing key, so a missing state and an empty one
        // end the same way.
        if (encoded.isEmpty())
            throw Failure { exitNoState, "no saved state (\"filterState\") in " + settingsFile.getFullPathName() };

        juce::MemoryBlock state;
        // The empty test matters as well: an encoding that declares zero bytes decodes without
        // error but leaves nothing to parse.
        if (! state.fromBase64Encoding (encoded) || state.isEmpty())
            throw Failure { exitUnreadable, "the saved state in " + settingsFile.getFullPathName() + " is not JUCE base64" };

        return state;
    }

    std::unique_ptr<juce::XmlElement> parseState (const juce::MemoryBlock& state)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));

        // `getXmlFromBinary` returns null unless the block carries JUCE's binary XML header, and
        // the tag test then turns away XML of another kind.
        if (xml == nullptr || ! xml->hasTagName ("Parameters"))
            throw Failure { exitUnreadable, "the saved state is not the instrument's parameter state" };

        return xml;
    }

    // "presetName" first, the tuning's temperament and root when the state holds them, then each
    // stored parameter in the order the state holds them.
    juce::StringPairArray readValues (const juce::XmlElement& xml)
    {
        juce::StringPairArray values;
        // Set even when the attribute is missing, so the key exists in any case and `--get
        // presetName` may print an empty line instead of failing.
        values.set ("presetName", xml.getStringAttribute ("presetName"));

        if (const auto* tuning = xml.getChildByName ("Microtuning"))
            for (const auto& [key, attribute] : { std::pair { "temperament", "scale" }, std::pair { "tuningRoot", "root" } })
                if (tuning->hasAttribute (attribute))
                    values.set (key, tuning->getStringAttribute (attribute));

        // `set` replaces the value of a key it already holds, so a repeated ID keeps its first
        // place in the order and its last value. Entries without an ID or a value are skipped.
        for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
            if (const auto id = child->getStringAttribute ("id"); id.isNotEmpty() && child->hasAttribute ("value"))
                values.set (id, child->getStringAttribute ("value"));

        return values;
    }
}

int main (int argc, char** argv)
{
    juce::File settingsFile = juce::File ("~/.config").getChildFile ("Velmo.settings");
    // Stays the default `juce::File()` unless `--raw-out` is given, which is how the write below
    // knows whether it was asked for.
    juce::File rawOut;
    juce::String get;

    for (int i = 1; i < argc; ++i)
    {
        const auto a = juce::String::fromUTF8 (argv[i]);
        // An option in last place has no value and falls through to the error branch, which is why
        // that message says "incomplete".
        const auto hasValue = i + 1 < argc;

        // `getChildFile` resolves a relative path against the working directory and takes an
        // absolute one as it is. `++i` consumes the value so that the loop does not read it as an
        // option.
        if (a == "--settings" && hasValue)
            settingsFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i]));
        else if (a == "--get" && hasValue)
            get = juce::String::fromUTF8 (argv[++i]);
        else if (a == "--raw-out" && hasValue)
            rawOut = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[++i]));
        else
        {
            std::cerr << (a == "--help" ? "" : "velmo-state: unknown or incomplete argument " + a + "\n") << usage;
            return a == "--help" ? exitOk : exitBadInput;
        }
    }

    try
    {
        const auto state = readSavedState (settingsFile);
        // The parsed XML is a temporary that lives to the end of this statement; `readValues`
        // copies its strings, so nothing refers to it afterwards.
        const auto values = readValues (*parseState (state));

        // Written after parsing, so an unreadable state leaves no raw file, and before the `--get`
        // lookup, so an unknown ID still leaves one.
        if (rawOut != juce::File() && ! rawOut.replaceWithData (state.getData(), state.getSize()))
            throw Failure { exitWriteFailed, "cannot write " + rawOut.getFullPathName() };

        if (get.isNotEmpty())
        {
            if (! values.containsKey (get))
                throw Failure { exitNoState, "the saved state holds no \"" + get + "\"" };

            std::cout << values[get] << "\n";
            return exitOk;
        }

        for (const auto& key : values.getAllKeys())
            std::cout << key << "=" << values[key] << "\n";

        return exitOk;
    }
    catch (const Failure& failure)
    {
        std::cerr << "velmo-state: " << failure.message << "\n";
        return failure.code;
    }
}
