/*
 * Names a set of held notes by folding them into a 12-bit mask of pitch classes and trying one
 * description after another. A single class, a two-note interval, a chord on the bass and a chord
 * on another root are tried in that order, and a plain list is the fallback. For chords the mask
 * is rotated so the candidate root is bit 0, then compared with the suffix table. Octaves and
 * doublings vanish in the mask; only the lowest note keeps its octave, for the single-class name.
 */
#include "ui/foundation/NoteNames.h"

#include <algorithm>
#include <array>

namespace
{
    constexpr int pitchClasses = 12;
    constexpr int lowestNote = 0, highestNote = 127;
    constexpr int fifth = 7;
    constexpr int maxListed = 4; // pitch classes listed when no chord fits

    // Spelled with flats only, unlike the shared list.
    constexpr std::array<const char*, pitchClasses> chordPitchNames { "c", "db", "d", "eb", "e", "f", "gb", "g", "ab", "a", "bb", "b" };

    // The other class of a two-class set is looked for in this order of semitones above the bass.
    constexpr std::array<int, 10> intervalSearch { 1, 2, 3, 4, 5, 6, 8, 9, 10, 11 };

    struct ChordRow
    {
        int mask; // bit k: the interval of k semitones above the root
        const char* suffix;
    };

    // Searched in order; a set must equal a row's mask exactly.
    constexpr std::array<ChordRow, 20> chordSuffixTable { {
        { 0x495, "9" },
        { 0x895, "maj9" },
        { 0x48d, "m9" },
        { 0x491, "7" },
        { 0x891, "maj7" },
        { 0x489, "m7" },
        { 0x889, "mmaj7" },
        { 0x249, "dim7" },
        { 0x449, "m7b5" },
        { 0x291, "6" },
        { 0x289, "m6" },
        { 0x95, "add9" },
        { 0x8d, "madd9" },
        { 0x4a1, "7sus4" },
        { 0x91, "" },
        { 0x89, "m" },
        { 0x49, "dim" },
        { 0x111, "aug" },
        { 0x85, "sus2" },
        { 0xa1, "sus4" },
    } };

    const char* const powerSuffix = "5";
    const char* const slash = "/";
    const juce::String separator = juce::String::fromUTF8 (" \xc2\xb7 ");
    const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

    bool holds (int mask, int pitchClass)
    {
        // The modulo lets callers pass sums such as bass + step beyond 11; the sum must not be
        // negative.
        return ((mask >> (pitchClass % pitchClasses)) & 1) != 0;
    }

    // The set seen from pitch class r: bit i when class (r + i) mod 12 is held.
    int rotate (int mask, int r)
    {
        int rotated = 0;
        for (int i = 0; i < pitchClasses; ++i)
            if (holds (mask, r + i))
                rotated |= 1 << i;
        return rotated;
    }

    const char* suffixOf (int mask)
    {
        for (const auto& row : chordSuffixTable)
            if (row.mask == mask)
                return row.suffix;
        // Null means no match, which differs from the empty suffix of a matched major triad, so
        // callers test the pointer and not the text.
        return nullptr;
    }

    juce::String nameOf (int pitchClass)
    {
        return chordPitchNames[static_cast<size_t> (pitchClass % pitchClasses)];
    }
}

const juce::StringArray& noteNameList()
{
    static const juce::StringArray names { "c", "c#", "d", "eb", "e", "f", "f#", "g", "ab", "a", "bb", "b" };
    return names;
}

const juce::StringArray& temperamentNameList()
{
    static const juce::StringArray names { "equal", "just", "werckmeister iii", "pythagorean", "meantone", "scala file" };
    return names;
}

juce::String nameHeldChord (const std::vector<int>& heldNotes)
{
    if (heldNotes.empty())
        return {};

    const auto clamp = [] (int note) { return std::clamp (note, lowestNote, highestNote); };
    // Relies on ascending order: the front note alone decides the bass.
    const auto lowest = clamp (heldNotes.front());
    const auto bass = lowest % pitchClasses;

    int mask = 0;
    for (const auto note : heldNotes)
        mask |= 1 << (clamp (note) % pitchClasses);
    int classes = 0;
    for (int i = 0; i < pitchClasses; ++i)
        classes += holds (mask, i) ? 1 : 0;

    // Note 60 gives 60 / 12 − 1 = 4, so "c4"; note 0 gives "c-1". Octave doublings take the lowest
    // note's number.
    if (classes == 1)
        return nameOf (bass) + juce::String (lowest / pitchClasses - 1);

    if (classes == 2)
    {
        // The fifth counts only upwards from the bass: c below g is "c5", while g below c is a
        // fourth and reads "g · c".
        if (holds (mask, bass + fifth))
            return nameOf (bass) + powerSuffix;
        for (const auto step : intervalSearch)
            if (holds (mask, bass + step))
                return nameOf (bass) + separator + nameOf (bass + step);
    }

    // The bass is preferred as root when a set has two readings: c, e, g, a over c is "c6", not
    // "am7/c".
    if (const auto* suffix = suffixOf (rotate (mask, bass)))
        return nameOf (bass) + suffix;

    // For e, g, c the mask is 0x91. Seen from e it becomes 0x109, which is not in the table; at d
    // = 8 the root is c, the mask reads 0x91 again, and the name is "c/e".
    for (int d = 1; d < pitchClasses; ++d)
    {
        const auto root = (bass + d) % pitchClasses;
        if (! holds (mask, root))
            continue;
        if (const auto* suffix = suffixOf (rotate (mask, root)))
            return nameOf (root) + suffix + slash + nameOf (bass);
    }

    juce::StringArray listed;
    for (int d = 0; d < pitchClasses && listed.size() < maxListed; ++d)
        if (holds (mask, bass + d))
            listed.add (nameOf (bass + d));
    // Five or more classes show the first four and an ellipsis.
    if (classes > maxListed)
        listed.add (ellipsis);
    return listed.joinIntoString (separator);
}
