/*
 * Describes as constant data how the face looks for each kind of moment, and finds the record that
 * belongs to a face name. Small Slot constants and the textureLevel helper are built first, then
 * composed into one constexpr table whose entries are filled by position. A lookup walks faceNames
 * and uses the matching index plus one, because record 0 is the default and has no name in that
 * list. The two arrays therefore have to keep the same order. Callers get references into static
 * storage, which stay valid for the whole run and can be held without copying.
 */
#include "ui/editor/MomentLayout.h"

#include "core/ParameterIDs.h"

namespace
{
    using Slot = MomentLayout::Slot;

    // Fills a place that shows no slider, marked by the null label. Every record lists all four
    // places, so the unused ones are written out: one in records 1, 2 and 6, three in record 5.
    constexpr Slot noSlot { nullptr, nullptr, nullptr, nullptr, false, nullptr };

    // The texture moments' three sliders, the first one named after the moment.
    constexpr Slot textureRise { "rise", ParameterIDs::textureAttack, nullptr, nullptr, true,
                                 "attack time: how long a note takes to reach full volume" };
    // Used with textureRise by both records 1 and 2, so a change of wording or parameter here
    // alters both moments.
    constexpr Slot textureFade { "fade", ParameterIDs::textureRelease, nullptr, nullptr, true,
                                 "release time: how long the sound continues after you release the key" };
    // Only the label differs between the moments that use this slider ("light" and "mist"); the
    // parameter and tooltip are common to both. The function is constexpr because the table that
    // calls it is. The label pointer is stored as given, so pass a string literal.
    constexpr Slot textureLevel (const char* label)
    {
        // The two nulls mean no switch and no mode to cycle, which is why alwaysOn is true: there
        // is no dot to turn the slider off.
        return { label, ParameterIDs::textureLevel, nullptr, nullptr, true, "texture volume" };
    }

    // Shared by records 3 and 4. The default record spells out its own felt slot with the same two
    // parameters but another tooltip, so an edit here does not reach it.
    constexpr Slot feltSlot { "felt", ParameterIDs::feltVolume, ParameterIDs::feltOn, nullptr, false,
                              "felt layer volume: softer, muted tone. the dot turns it off" };

    // The fainter value belongs to the two tape and record moments, 5 and 6. Only records 2 and 5
    // have a note, so those are the ones where the number shows.
    constexpr float noteAlpha = 0.34f, tapeNoteAlpha = 0.30f;
    // Record 6 alone takes the stronger value; the other six rest at 0.28.
    constexpr float noiseNameAlpha = 0.28f, recordNoiseNameAlpha = 0.55f;
    // Has to equal MicFaderRow::unavailable, since faderModes holds plain ints with no type to tie
    // the two together. The bare 1 in record 2 is that class's subdued in the same way.
    constexpr int unavailable = 2;

    // clang-format off
    constexpr std::array<MomentLayout, MomentLayout::recordCount> records { {
        // 0: every other face.
        { false, { 0, 0, 0 }, nullptr, noteAlpha, true, true, "piano noise",
          { { { "pedal", ParameterIDs::pedalNoise, ParameterIDs::pedalNoiseOn, nullptr, false,
                "the sustain pedal's own noise: the dampers lifting and landing" },
              { "keys", ParameterIDs::keyNoise, ParameterIDs::keyNoiseOn, nullptr, false,
                "key and hammer mechanics - the instrument's own handling noise under your fingers" },
              { "pianist", ParameterIDs::movementVolume, ParameterIDs::movementOn, ParameterIDs::movementIntensity, false,
                "the player: breath, clothing, the bench. how much of the human is in the take" },
              { "felt", ParameterIDs::feltVolume, ParameterIDs::feltOn, nullptr, false,
                "felt over the strings - the muted, intimate voice (the dot turns the layer off entirely)" } } },
          noiseNameAlpha },
        // 1: "kajo".
        { true, { unavailable, unavailable, unavailable }, nullptr, noteAlpha, false, false, "first light",
          { { textureLevel ("light"), textureRise, textureFade, noSlot } }, noiseNameAlpha },
        // 2: "usva".
        { true, { 1, 1, 1 }, "the mics are yours, bring the piano into the mist", noteAlpha, false, false, "mist",
          { { textureLevel ("mist"), textureRise, textureFade, noSlot } }, noiseNameAlpha },
        // 3: "sade".
        { false, { 0, 0, 0 }, nullptr, noteAlpha, true, true, "rain, the companion",
          { { { "rain", ParameterIDs::raindropDensity, ParameterIDs::raindropOn, nullptr, false,
                "how often extra raindrop notes play. the dot turns them off" },
              { "patter", ParameterIDs::raindropLevel, nullptr, nullptr, true, "volume of the raindrop notes" },
              feltSlot,
              { "keys", ParameterIDs::keyNoise, ParameterIDs::keyNoiseOn, nullptr, false, "key and hammer noise volume. the dot turns it off" } } },
          noiseNameAlpha },
        // 4: "lumi".
        { false, { 0, 0, 0 }, nullptr, noteAlpha, true, true, "winter",
          { { { "rain", ParameterIDs::raindropDensity, ParameterIDs::raindropOn, nullptr, false,
                "how often extra sparse notes play. the dot turns them off" },
              { "shimmer", ParameterIDs::padMix, ParameterIDs::padOn, nullptr, false, "shimmer pad volume. the dot turns it off" },
              { "una corda", ParameterIDs::unaCorda, nullptr, nullptr, false,
                "soft pedal amount: softer, thinner tone. the dot toggles it" },
              feltSlot } },
          noiseNameAlpha },
        // 5: "iltarusko".
        { false, { 0, unavailable, unavailable }, "the print carries one microphone", tapeNoteAlpha, true, true, "tape",
          { { { "warmth", ParameterIDs::warmthMacro, nullptr, nullptr, true, "tape saturation: compresses and thickens loud notes" },
              noSlot, noSlot, noSlot } },
          noiseNameAlpha },
        // 6: "unohdus".
        { false, { 0, unavailable, unavailable }, nullptr, tapeNoteAlpha, true, true, "the record",
          { { { "surface", ParameterIDs::lofiHiss, nullptr, nullptr, true, "vinyl noise volume" },
              { "follow", ParameterIDs::noiseFollow, nullptr, nullptr, true,
                "lowers the vinyl noise when you are not playing. at 100 the noise almost disappears between notes" },
              { "wear", ParameterIDs::lofiAmount, nullptr, nullptr, true, "amount of vinyl clicks and crackle" },
              noSlot } },
          recordNoiseNameAlpha },
    } };
    // clang-format on

    // The face names of records 1 … 6, in the order they are compared.
    constexpr const char* faceNames[] = { "kajo", "usva", "sade", "lumi", "iltarusko", "unohdus" };
}

const std::array<MomentLayout, MomentLayout::recordCount>& MomentLayout::all()
{
    return records;
}

const MomentLayout& MomentLayout::defaultLayout()
{
    return records[0];
}

// Adding a named moment takes a new record, a name at the matching place in faceNames and a larger
// recordCount.
const MomentLayout& MomentLayout::forFace (const juce::String& faceName)
{
    // Index i names record i + 1: "lumi" stands at 3 and gives record 4, while "Lumi" matches
    // nothing because case counts.
    for (size_t i = 0; i < std::size (faceNames); ++i)
        if (faceName == faceNames[i])
            return records[i + 1];
    return records[0];
}
