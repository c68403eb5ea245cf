#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The plug-in's own settings file (Velmo.settings in the user's config folder, under "Tollvane"),
    shared by every instance in the process. Every read passes its default; every write is saved at once. */
namespace PluginSettings
{
    inline constexpr const char* libraryPathKey = "libraryPath";
    inline constexpr const char* introShownKey = "introShown";
    inline constexpr const char* micLoadModeKey = "micLoadMode";
    inline constexpr const char* cpuEcoModeKey = "cpuEcoMode";
    inline constexpr const char* mtsFollowKey = "mtsFollow";

    /** Where the settings file lives: $XDG_CONFIG_HOME (else ~/.config) / Tollvane / Velmo.settings. */
    juce::File settingsFile();

    /** Opens a settings file. A file the framework could not read safely (SettingsFileGuard) is
        first renamed "<name>.unreadable" (or "<name>.unreadable-2", ... when that is taken), so
        nothing is lost, and the settings start empty. When it cannot be renamed, the settings
        start empty in memory, are never saved, and the file is left alone. */
    std::unique_ptr<juce::PropertiesFile> open (const juce::File& file);

    /** Saves the settings whole or not at all, through AtomicFileWriter (through a link to the
        file it names, in the file's mode; a read-only file is not written); the framework's own
        save is switched off, as it ignores a write that stops short (a nearly full disk cut the
        file to its first page). The file written always passes SettingsFileGuard: when values the
        instrument does not keep would make it fail, the file as it was is set aside whole (as a
        refused file is) and those values are dropped. False, with any older file left as it was,
        when it could not be written. */
    bool save (juce::PropertiesFile& settings);

    /** Writes a value and saves the file. False when the file could not be written: the value then
        holds in memory for the rest of the run, or until a later store saves the file. */
    bool store (const juce::String& key, const juce::var& value);

    /** Whether the value a store last wrote under the key is held in memory only: that store
        could not save the file, and no store since has. */
    bool isUnsaved (const juce::String& key);
}

/** The one settings object of the process, created on first use and never deleted. */
juce::PropertiesFile& getPluginSettings();

/** The saved library folder ("libraryPath"); an empty path when none is saved. */
juce::File loadLibraryPath();

/** Stores the library folder when it differs (case-sensitively) from the saved one.
    True when the stored value now matches and is on disk (or needed no write). */
bool saveLibraryPath (const juce::String& path);

/** The microphone mask to load from "micLoadMode": 1 gives close only (1), 2 close and room (5),
    anything else all three (7). */
int micMaskFromSettings();
