#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class MomentValues;

/** Installs the factory moment files into the presets folder and retires the files of older
    factory sets, never deleting a file that does not say it is a factory moment (a user's file
    of a factory name is moved aside). Message thread. */
class FactoryInstaller
{
public:
    /** The version of the factory set this build installs. */
    static constexpr int factoryVersion = 15;

    /** `momentWritten` hears the name of every factory moment whose file is about to be written
        or kept. */
    FactoryInstaller (MomentValues& values, std::function<void (const juce::String& name)> momentWritten);

    /** Installs or refreshes the factory files when the folder's version file is older than
        factoryVersion or the folder holds no moment; the version file is written only once
        everything went through. */
    void installIfNeeded();

    /** Writes the version file of the current factory set into the presets folder. False, with
        any older version file left as it was, when it could not be written whole. */
    static bool writeVersion (const juce::File& folder);

    /** Retires files of older factory sets and writes the ten factory files. Returns false when
        anything could not be written, moved or removed, so that a later start tries again. */
    bool install (int installedVersion);

    /** Writes the current values as the file of the factory moment `name` in `folder`, moving a
        user file of that name aside first. Returns false when nothing was written. */
    bool writeMoment (const juce::File& folder, const juce::String& name);

    /** Whether a file is a moment file that says which tier it belongs to (a factory file). */
    static bool carriesMomentTier (const juce::File& file);

private:
    bool retireFile (const juce::File& folder, const juce::String& name);

    MomentValues& values;
    std::function<void (const juce::String&)> momentWritten;
};
