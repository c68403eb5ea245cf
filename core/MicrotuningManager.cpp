/*
 * Keeps a cents offset and its frequency ratio for each MIDI note in two parallel tables. A
 * temperament change, a Scala file or a restored state ends in setNote, which writes both entries,
 * or in resetTables. Built-in rows and Scala scales pass through applyPitchClassOffsets, which
 * rotates twelve offsets to the stored root; a restored state writes its notes one by one. The
 * spin lock covers just the name and the Scala file, so getRatio reads the atomics without
 * waiting.
 */
#include "core/MicrotuningManager.h"

#include "core/ExternalTuningSource.h"
#include "core/ScalaReader.h"
#include "core/SmallFileReader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The row is the temperament number, the column the semitones above the root. In row 1, column 4
// holds -13.686: a pure third 5/4 is 386.314 cents, against 400 in equal temperament.
const float MicrotuningManager::temperamentTables[5][12] = {
    { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { 0.0f, 11.731f, 3.91f, 15.641f, -13.686f, -1.955f, -17.488f, 1.955f, 13.686f, -15.641f, 17.596f, -11.731f },
    { 0.0f, -10.0f, -8.0f, -6.0f, -10.0f, -2.0f, -12.0f, -4.0f, -8.0f, -12.0f, -4.0f, -8.0f },
    { 0.0f, -9.775f, 3.91f, -5.865f, 7.82f, -1.955f, 11.73f, 1.955f, -7.82f, 5.865f, -3.91f, 9.775f },
    { 0.0f, -24.0f, -6.8f, 10.3f, -13.7f, 3.4f, -20.5f, -3.4f, -27.4f, -10.3f, 6.8f, -17.1f },
};

namespace
{
    // Indexed by the same number as temperamentTables, so the two must keep one order.
    const char* const temperamentNames[5] = {
        "equal temperament",
        "just intonation (5-limit)",
        "werkmeister iii",
        "pythagorean",
        "quarter-comma meantone",
    };

    const char* const equalTemperamentName = temperamentNames[0];

    constexpr double centsLimit = 4800.0;

    /** Offsets are kept finite and within four octaves, so every ratio lies in 1/16..16. The value
        is narrowed to a float first: one beyond the float range is infinite there, so it counts
        as 0 rather than as the nearest limit. */
    float sanitiseCents (double cents) noexcept
    {
        if (! std::isfinite (cents) || std::abs (cents) > (double) FLT_MAX)
            return 0.0f;

        // 6000 cents come back as 4800, a ratio of 16.
        return juce::jlimit ((float) -centsLimit, (float) centsLimit, (float) cents);
    }

    /** An attribute read as an integer: the fallback when it is missing or is not an integer. */
    juce::int64 integerAttribute (const juce::ValueTree& tree, const juce::Identifier& name, juce::int64 fallback)
    {
        if (! tree.hasProperty (name))
            return fallback;

        const auto text = tree[name].toString().trim();
        // The sign is dropped for the digit check alone: "-3" passes and is still read as -3,
        // while "--3" leaves a minus sign behind and gives the fallback.
        const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

        // Eighteen digits fit in 64 bits, so the conversion below cannot overflow. The empty case
        // needs its own test because containsOnly accepts an empty string.
        if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
            return fallback;

        return text.getLargeIntValue();
    }
}

//==============================================================================
MicrotuningManager::MicrotuningManager()
    : scaleName (equalTemperamentName)
{
    resetTables();
}

float MicrotuningManager::getRatio (int midiNote) const noexcept
{
    if (midiNote < 0 || midiNote > 127)
        return 1.0f;

    // The tables are left alone while a source is connected, so a call made after it disconnects
    // gets the table's ratio again.
    const auto ratio = externalSource != nullptr && externalSource->isConnected()
                           ? externalSource->getRetuningRatio (midiNote)
                           : ratioTable[(size_t) midiNote].load (std::memory_order_relaxed);

    // Whatever the source, a ratio that cannot tune a note leaves it in equal temperament.
    return std::isfinite (ratio) && ratio > 0.0f ? ratio : 1.0f;
}

// Reads the table even while an external source supplies the ratios, so the two getters can then
// disagree.
float MicrotuningManager::getCentsOffset (int midiNote) const noexcept
{
    if (midiNote < 0 || midiNote > 127)
        return 0.0f;

    return centsTable[(size_t) midiNote].load (std::memory_order_relaxed);
}

// Checks neither argument: callers pass a note in 0..127 and cents already through sanitiseCents.
// 1200 cents give the ratio 2, -1200 give 0.5. The two stores are separate, so a reader may
// briefly see one new entry beside one old.
void MicrotuningManager::setNote (int midiNote, float cents) noexcept
{
    centsTable[(size_t) midiNote].store (cents, std::memory_order_relaxed);
    ratioTable[(size_t) midiNote].store (std::exp2 (cents / 1200.0f), std::memory_order_relaxed);
}

void MicrotuningManager::resetTables() noexcept
{
    for (int note = 0; note < 128; ++note)
    {
        centsTable[(size_t) note].store (0.0f, std::memory_order_relaxed);
        ratioTable[(size_t) note].store (1.0f, std::memory_order_relaxed);
    }
}

void MicrotuningManager::setScaleName (const juce::String& name)
{
    // Characters are code points: the cut never falls inside one. The state writes every character
    // outside ASCII as a reference; an uncapped description made a state its reader refused.
    const auto kept = name.substring (0, maxScaleNameLength);
    // The name is cut before the lock is taken, so the lock is held just for the assignment.
    const juce::SpinLock::ScopedLockType sl (lock);
    scaleName = kept;
}

juce::String MicrotuningManager::getScaleName() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return scaleName;
}

juce::File MicrotuningManager::getScalaFile() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return scalaFile;
}

void MicrotuningManager::applyPitchClassOffsets (const std::array<float, 12>& offsets, const juce::String& name)
{
    // Read once, so the whole table is built on one root even if a restore changes it meanwhile.
    const auto root = getRootNote();
    for (int note = 0; note < 128; ++note)
    {
        // The remainder of a negative number is negative in C++, hence the second step: with root
        // 2, note 0 gives -2, then 10, the tenth semitone above the root.
        const auto pitchClass = (size_t) (((note - root) % 12 + 12) % 12);
        setNote (note, sanitiseCents (offsets[pitchClass]));
    }

    setScaleName (name);
}

void MicrotuningManager::setTemperament (int temperamentNumber)
{
    temperament.store (temperamentNumber, std::memory_order_relaxed);

    if (temperamentNumber == equalTemperament)
    {
        resetTables();
        setScaleName (equalTemperamentName);
    }
    else if (temperamentNumber >= justIntonation && temperamentNumber <= quarterCommaMeantone)
    {
        std::array<float, 12> offsets;
        // The range check above is what keeps the number a valid row of both arrays.
        std::copy (std::begin (temperamentTables[temperamentNumber]), std::end (temperamentTables[temperamentNumber]), offsets.begin());
        applyPitchClassOffsets (offsets, temperamentNames[temperamentNumber]);
    }
    else if (temperamentNumber == scala)
    {
        // The number is already stored here, so if the file cannot be used the temperament reads
        // as scala while the tables and name keep the previous tuning.
        loadScalaFile();
    }
}

void MicrotuningManager::setRootNote (int pitchClass)
{
    rootNote.store (juce::jlimit (0, 11, pitchClass), std::memory_order_relaxed);
    // The root is baked into the table entries, so they must be rebuilt, after the new root is
    // stored. This overwrites per-note offsets taken from a restored state, and with scala
    // selected it reads the file again.
    setTemperament (getTemperament());
}

void MicrotuningManager::loadScalaFile()
{
    const auto file = getScalaFile();
    const auto bytes = SmallFileReader::read (file, (size_t) maxScalaFileBytes);

    if (! bytes.has_value())
        return;

    // The tables are touched only once the whole text has parsed, so a bad file cannot leave a
    // half-applied scale.
    if (const auto scale = ScalaReader::parse (*bytes))
        applyPitchClassOffsets (scale->offsets, scale->description);
}

//==============================================================================
void MicrotuningManager::saveState (juce::ValueTree& state) const
{
    juce::String name;
    juce::File file;

    {
        // Name and file are copied together under the lock; the tree is built after it is
        // released.
        const juce::SpinLock::ScopedLockType sl (lock);
        name = scaleName;
        file = scalaFile;
    }

    juce::ValueTree tuning ("Microtuning");
    tuning.setProperty ("scaleName", name, nullptr);

    if (file.getFullPathName().isNotEmpty())
        tuning.setProperty ("scalaPath", file.getFullPathName(), nullptr);

    tuning.setProperty ("scale", getTemperament(), nullptr);
    tuning.setProperty ("root", getRootNote(), nullptr);

    for (int note = 0; note < 128; ++note)
    {
        const double cents = centsTable[(size_t) note].load (std::memory_order_relaxed);

        // A note left out is restored as 0, because loadState resets the tables first. Just
        // intonation on root 0 writes 117 entries: the 11 notes of pitch class 0 are skipped.
        if (std::abs (cents) > 0.001)
        {
            juce::ValueTree entry ("Note");
            entry.setProperty ("midi", note, nullptr);
            entry.setProperty ("cents", cents, nullptr);
            tuning.appendChild (entry, nullptr);
        }
    }

    state.appendChild (tuning, nullptr);
}

void MicrotuningManager::loadState (const juce::ValueTree& state)
{
    // Done before the element is looked up, so a state without one ends in equal temperament. The
    // root and the Scala file keep their values in that case.
    resetTables();
    setScaleName (equalTemperamentName);
    temperament.store (equalTemperament, std::memory_order_relaxed);

    const auto tuning = state.getChildWithName ("Microtuning");

    if (! tuning.isValid())
        return;

    setScaleName (tuning.hasProperty ("scaleName") ? tuning["scaleName"].toString() : juce::String (equalTemperamentName));
    // Clamped while still 64 bits wide: 4294967296 becomes 11, where narrowing first would have
    // made it 0.
    rootNote.store ((int) juce::jlimit<juce::int64> (0, 11, integerAttribute (tuning, "root", 0)), std::memory_order_relaxed);

    const auto number = integerAttribute (tuning, "scale", 0);
    // An unknown number falls back to equal temperament instead of the nearest valid one: 9
    // becomes 0, not 5.
    temperament.store (number >= equalTemperament && number <= scala ? (int) number : equalTemperament, std::memory_order_relaxed);

    // A path that is not absolute, or longer than any the system opens, cannot name the file it
    // was saved for; the stored one stays.
    if (const auto path = tuning["scalaPath"].toString();
        path.isNotEmpty() && juce::File::isAbsolutePath (path) && path.getNumBytesAsUTF8() <= (size_t) maxScalaPathBytes)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        scalaFile = juce::File (path);
    }

    for (const auto& entry : tuning)
    {
        if (! entry.hasType ("Note"))
            continue;

        // The fallback of -1 sends a missing or malformed number into the range check below, which
        // skips the entry.
        const auto midi = integerAttribute (entry, "midi", -1);

        if (midi < 0 || midi > 127)
            continue;

        const double cents = entry.hasProperty ("cents") ? (double) entry["cents"] : 0.0;
        // The saved offsets are used directly, so a Scala tuning comes back even if its file is
        // gone. When a note appears twice, the later entry wins.
        setNote ((int) midi, sanitiseCents (cents));
    }
}
