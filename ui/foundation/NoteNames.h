#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The twelve pitch names the interface shows for a key ("c", "c#", "d", "eb", …, "b"), index 0 = C.
// Built once, on first use.
const juce::StringArray& noteNameList();

// The names the interface gives the temperaments, in the tuning manager's numbering: "equal",
// "just", "werckmeister iii", "pythagorean", "meantone", and last a Scala file's, "scala file".
// Built once, on first use.
const juce::StringArray& temperamentNameList();

// The short name of the notes held: a note with its octave ("c4"), a power chord or an interval
// ("c5", "c · e"), a chord symbol with an optional slash bass ("am7", "c/e"), or the pitch classes
// upwards from the bass when no chord fits ("c · db · d"). Takes the held MIDI notes in ascending
// order (the lowest is the bass; notes outside 0 … 127 count as the nearest end); empty gives "".
juce::String nameHeldChord (const std::vector<int>& heldNotes);
