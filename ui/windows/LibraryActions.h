#pragma once

#include <juce_core/juce_core.h>

// What the library banner and the settings sheet ask of the engine, in one place. The editor
// implements it over the processor; tests hand the windows a fake.
class LibraryActions
{
public:
    virtual ~LibraryActions() = default;

    // The library search's own rule: a folder whose "normal/close" exists.
    virtual bool isLibraryRoot (const juce::File& folder) const = 0;
    // The names under which a folder may hold the library ("Velmo Samples", ...), in search order.
    virtual juce::StringArray samplesFolderNames() const = 0;

    // Loads the library from a folder (and saves it as the library folder when asked). False when
    // the folder was to be saved and the settings file refused it: it then holds for this run only.
    virtual bool useLibraryFolder (const juce::File& folder, bool save) = 0;
    // Searches for the library again and loads it without saving; nothing when none is found.
    virtual void reloadLibrary() = 0;
    // Starts the download into an install folder; nothing while one runs.
    virtual void startLibraryDownload (const juce::File& installFolder) = 0;
    // Asks the download to stop without waiting for it.
    virtual void stopLibraryDownload() = 0;
    // Re-read the stored eco mode and host-tuning choice and apply them.
    virtual void applyCpuEcoMode() = 0;
    virtual void applyMtsFollow() = 0;
};
