#pragma once

#include <juce_core/juce_core.h>

/** Checks a settings file (the framework's XML properties file: the plug-in's own, and the
    standalone host's) before the framework reads it, and keeps one it could not read safely
    beside, under a name of its own, so that nothing is lost and the settings start afresh.

    The framework reads the whole file and parses it without a nesting limit, reads bytes that are
    not valid text past their end, trusts the counts of its binary format, and parses every value
    as XML again when it saves. The instrument writes only small XML files. */
class SettingsFileGuard
{
public:
    enum class Outcome
    {
        readable, // nothing there, or a file the framework may read
        setAside, // refused, and renamed: the framework finds no file and starts empty
        refused   // refused, and it could not be renamed: the framework must not read it
    };

    /** Checks the file and renames a refused one to the first free name of "<name>.unreadable",
        "<name>.unreadable-2", "<name>.unreadable-3", ... (an earlier one is never replaced). */
    static Outcome check (const juce::File& file);

    /** True when the framework may read the file: it is missing or a folder (the framework reads
        nothing then), or a regular file of at most XmlGuard::maxFileBytes (the instrument's are a few KiB)
        holding valid text, not marked
        as the binary format, whose nesting and whose values that look like XML pass XmlGuard. */
    static bool isSafeToRead (const juce::File& file);

    /** True when the framework may read a settings file holding the text (as isSafeToRead tells
        of a file, whose size it checks first). */
    static bool isSafeText (const juce::String& text);

    /** The name a refused file is kept under: the first of the numbered names that is free. */
    static juce::File backupFor (const juce::File& file);

    /** Renames the file to backupFor's name. True when it was renamed or there is no file. */
    static bool setAside (const juce::File& file);
};
