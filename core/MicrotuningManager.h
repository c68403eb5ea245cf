#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

class ExternalTuningSource;

/** The piano's per-note tuning: a cents offset and a frequency ratio for each of the 128 MIDI
    notes, from a built-in temperament rotated to a root note, from a Scala scale file, or from a
    restored plug-in state. While an external source (an MTS-ESP master) is connected, its ratios
    win over the tables.

    Everything but getRatio runs on the message thread, except that a host may restore the state
    on a thread of its own: the temperament and root numbers may be read meanwhile. The audio thread reads the tables through
    getRatio without locking; each entry is a relaxed atomic, so a note started while a table is
    being rewritten may get the old or the new entry. */
class MicrotuningManager
{
public:
    enum Temperament
    {
        equalTemperament = 0,
        justIntonation = 1,
        werckmeisterIII = 2,
        pythagorean = 3,
        quarterCommaMeantone = 4,
        scala = 5
    };

    /** Offsets in cents of the pitch classes 0..11 above the root, for temperaments 0..4. */
    static const float temperamentTables[5][12];

    /** Scala files larger than this are refused. */
    static constexpr juce::int64 maxScalaFileBytes = 262144;

    /** The longest scale name kept, in characters: a longer Scala description, or a longer name
        in a restored state, is cut to it. */
    static constexpr int maxScaleNameLength = 128;

    /** The longest Scala path kept, in bytes: a path the system could not open (PATH_MAX with its
        terminating zero) in a restored state leaves the stored one as it was. */
    static constexpr int maxScalaPathBytes = 4095;

    MicrotuningManager();

    /** The frequency ratio of a note against equal temperament: 1.0 outside 0..127; the external
        source's ratio while it is connected; else the table's entry. A ratio that is not finite
        and positive counts as 1.0. Audio thread, lock-free. */
    float getRatio (int midiNote) const noexcept;

    /** The cents offset of a note from equal temperament (0 outside 0..127). */
    float getCentsOffset (int midiNote) const noexcept;

    /** Stores the number and applies it: 0..4 from the built-in tables, 5 from the stored Scala
        file; any other number changes nothing else. */
    void setTemperament (int temperamentNumber);
    int getTemperament() const noexcept { return temperament.load (std::memory_order_relaxed); }

    /** Stores the root pitch class clamped to 0..11, then re-applies the current temperament. */
    void setRootNote (int pitchClass);
    int getRootNote() const noexcept { return rootNote.load (std::memory_order_relaxed); }

    /** Fills both tables from 12 pitch-class offsets (counted from the root) and sets the name. */
    void applyPitchClassOffsets (const std::array<float, 12>& offsets, const juce::String& name);

    /** Reads the stored Scala file and applies it. A file that is missing, not a regular file,
        larger than maxScalaFileBytes or not a usable scale changes neither tables nor name. */
    void loadScalaFile();

    /** The scale name, at most maxScaleNameLength characters. */
    juce::String getScaleName() const;
    juce::File getScalaFile() const;

    /** Appends the "Microtuning" element (name, Scala path, temperament, root, non-zero offsets)
        to the plug-in state tree. */
    void saveState (juce::ValueTree& state) const;

    /** Restores from the plug-in state tree (the root that holds "Microtuning"): resets to equal
        temperament, then takes the names, numbers and per-note offsets of the element when there
        is one. The temperament is not re-applied and the Scala file is not read. */
    void loadState (const juce::ValueTree& state);

    /** The source consulted before the tables; set once before audio starts, not owned. */
    void setExternalSource (ExternalTuningSource* source) noexcept { externalSource = source; }

private:
    void setNote (int midiNote, float cents) noexcept;
    void resetTables() noexcept;
    void setScaleName (const juce::String& name);

    std::array<std::atomic<float>, 128> centsTable;
    std::array<std::atomic<float>, 128> ratioTable;
    juce::String scaleName;
    mutable juce::SpinLock lock; // guards scaleName and scalaFile; never taken on the audio thread
    ExternalTuningSource* externalSource = nullptr;
    // Read by the editor's status tick while a state restore, on whatever thread the host
    // restores from, may write them.
    std::atomic<int> temperament { equalTemperament };
    std::atomic<int> rootNote { 0 };
    juce::File scalaFile;

    static_assert (std::atomic<float>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicrotuningManager)
};
