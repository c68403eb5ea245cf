#pragma once

#include "core/FactoryInstaller.h"
#include "core/FactoryMoments.h"
#include "core/MomentFiles.h"
#include "core/MomentValues.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <vector>

/** Moments (presets): one XML file per moment in the presets folder. Keeps the current moment's
    name and face, loads, saves and steps through moments; the files and their names are
    MomentFiles', the values MomentValues' and the factory set FactoryInstaller's.

    Everything that touches files or parameters runs on the message thread; the current name and
    face may be read from any thread. A change message goes out when a save succeeds and when the
    current moment is set from outside (a restored state, the drawer's rename). */
class PresetManager : public juce::ChangeBroadcaster
{
public:
    /** The version of the factory set this build installs. */
    static constexpr int factoryVersion = FactoryInstaller::factoryVersion;

    explicit PresetManager (juce::AudioProcessorValueTreeState& parameters);
    ~PresetManager() override;

    //==========================================================================
    /** The per-user presets folder (not created here). */
    static juce::File getPresetsFolder() { return MomentFiles::presetsFolder(); }

    /** Every moment file's name without extension, sorted case-insensitively. */
    static juce::StringArray getPresetNames() { return MomentFiles::allNames(); }

    /** The name list without the factory names. */
    static juce::StringArray getUserPresetNames() { return MomentFiles::userNames(); }

    /** The compiled factory-moment table. */
    static const std::vector<FactoryMoment>& getFactoryMoments() { return FactoryMoments::table(); }

    /** The name a typed user-moment name is saved under; empty when the name is refused.
        The drawer's rename applies the same rule. */
    static juce::String makeUserMomentName (const juce::String& typedName) { return MomentFiles::userName (typedName); }

    /** The file `name` + ".xml" directly inside `folder`, or an invalid File when the name would
        leave the folder (separators, a leading "~", an empty name). Check this before any write,
        move or delete. */
    static juce::File getMomentFile (const juce::File& folder, const juce::String& name) { return MomentFiles::fileIn (folder, name); }

    /** The existing file of a moment in the presets folder (an upper-case ".XML" is accepted too),
        or an invalid File when there is none. */
    static juce::File findMomentFile (const juce::String& name) { return MomentFiles::find (name); }

    /** Parses moment or state XML. Returns nothing for text that is not XML or that nests deeper
        than maxXmlDepth (the parser recurses per level: deep nesting would exhaust the stack). */
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text) { return MomentFiles::parseXml (text); }
    static std::unique_ptr<juce::XmlElement> parseXml (const juce::File& file) { return MomentFiles::parseXml (file); }

    static constexpr int maxXmlDepth = MomentFiles::maxXmlDepth;

    /** Reads a parameter value the way moment and state files store it (C locale, leading number,
        non-numbers as 0). False when the number is not finite or does not fit a float. */
    static bool readValue (const juce::String& text, float& result) { return MomentFiles::readValue (text, result); }

    //==========================================================================
    /** Loads a moment. Returns true when its file parsed and its values were applied. A file that
        is missing or cannot be read changes nothing: values, name and face stay, and the file is
        left as it is. Sends no change message. */
    bool loadPreset (const juce::String& name);

    /** Saves the current values as a user moment under the name rule, making the presets folder
        when it is missing; the file of the same moment under another normal form of its name goes.
        Returns false, changing nothing and sending nothing, when the name is refused or the file
        could not be written whole. */
    bool saveUserPreset (const juce::String& typedName);

    juce::String getCurrentName() const;

    /** The current name when it is a factory name, else the face of the current user moment. */
    juce::String getCurrentFace() const;

    MomentTier getCurrentTier() const;

    /** The moment a step of delta (+1 or -1) through the current tier loads, wrapping around;
        empty when the tier has none. A step goes on from the moment the last step could not read,
        while the current moment is the one it started from, so that a damaged moment is passed
        rather than tried again at every step. */
    juce::String stepTarget (int delta) const;

    /** Loads the next (+1) or previous (-1) moment of the current tier. False when there is none
        or it could not be read. */
    bool stepPreset (int delta);

    void setCurrentPreset (const juce::String& name);
    void setCurrentPreset (const juce::String& name, const juce::String& face);

    //==========================================================================
    /** Installs or refreshes the factory files when needed, then makes "velmo" current. */
    void ensureFactoryMoments();

    /** Retires files of older factory sets and writes the ten factory files. Returns false when
        anything could not be written, moved or removed, so that a later start tries again. */
    bool installFactoryMoments (int installedVersion) { return installer.install (installedVersion); }

    /** Every parameter at its default, except the factory base's own values. */
    void resetToFactoryBase() { values.resetToFactoryBase(); }

    /** Writes the current values as the file of the factory moment `name` in `folder`, moving a
        user file of that name aside first. Returns false when nothing was written. */
    bool writeFactoryMoment (const juce::File& folder, const juce::String& name) { return installer.writeMoment (folder, name); }

private:
    void setCurrentName (const juce::String& name);

    MomentValues values;
    FactoryInstaller installer;
    juce::String currentName { "velmo" };
    juce::String currentFace;
    // The moment the last step could not read, and the current moment it stepped from (message
    // thread only).
    juce::String failedStep, failedStepFrom;
    mutable juce::SpinLock stateLock; // guards currentName and currentFace only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
