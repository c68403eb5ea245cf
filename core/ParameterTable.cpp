/*
 * Turns one static table of parameter descriptions into the JUCE parameter layout of a value tree
 * state. The table is built by the first call that needs it and then shared. createLayout walks it
 * in order and makes one parameter per row, the row's kind choosing the JUCE class, while
 * defaultOf looks up a single default by id. Both read the same rows, so an edited default reaches
 * both. Three small text functions are attached to a few floating parameters for display and
 * typing.
 */
#include "core/ParameterTable.h"

#include "core/ParameterIDs.h"

#include <cmath>
#include <cstring>

namespace
{
    // "atmosBed" and "textureSet" share one list, built once.
    const juce::StringArray& bedChoiceList()
    {
        // A parameter's value is a position in this list: "sade" is index 3, which the host sees
        // as 3 / 12 = 0.25 with these 13 names. Inserting or reordering names makes a saved index
        // mean another bed, and changing the count shifts the normalised value of the entries
        // after the first.
        static const juce::StringArray list { "none", "iltarusko", "unohdus", "sade", "usva", "lumi", "jouset",
                                              "slot7", "slot8", "slot9", "slot10", "slot11", "slot12" };
        return list;
    }

    // One table, left whole: a row per parameter in the host's order; ParameterLayoutTest.EveryParameterMatchesTheTable pins it.
    std::vector<ParameterTable::Row> makeRows()
    {
        using Kind = ParameterTable::Kind;
        const auto& bedChoices = bedChoiceList();

        // The columns are id, name, kind, start, end, step, skew, default, label, automatable and
        // choices. Numbers are in the parameter's own units, not 0 to 1. In a choice row the
        // default is an index, so the 2.0f of raindropScale selects "Natural Minor", and a name
        // put in front of it would change the default. A floating step of 0, as in warmthMacro,
        // leaves values unsnapped. Moving a row changes the order in which createLayout adds the
        // parameters.
        return {
            { ParameterIDs::masterGain, "Master Gain", Kind::floating, -60.0f, 6.0f, 0.1f, 2.4966424f, 0.0f, "", true, {} },
            { ParameterIDs::pedalBankOn, "Pedal Bank", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", false, {} },
            { ParameterIDs::sampleBank, "Sample Bank", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, { "normal", "halfspeed", "vinyl", "slot4" } },
            { ParameterIDs::noiseFollow, "Noise Follow", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::tone, "Tone", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::attack, "Attack", Kind::floating, 0.001f, 2.0f, 0.001f, 0.4f, 0.015f, "", true, {} },
            { ParameterIDs::decay, "Decay", Kind::floating, 0.01f, 5.0f, 0.01f, 0.4f, 0.5f, "", true, {} },
            { ParameterIDs::sustain, "Sustain", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, "", true, {} },
            { ParameterIDs::release, "Release", Kind::floating, 0.01f, 5.0f, 0.01f, 0.4f, 0.4f, "", true, {} },
            { ParameterIDs::lidPosition, "Lid", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", true, { "Open", "Half", "Closed" } },
            { ParameterIDs::atmosBed, "Atmosphere Bed", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, bedChoices },
            { ParameterIDs::atmosLevel, "Atmosphere Level", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
            { ParameterIDs::textureSet, "Texture Set", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, bedChoices },
            { ParameterIDs::textureLevel, "Texture Level", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::textureIntensity, "Texture Intensity", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.7f, "", false, {} },
            { ParameterIDs::textureAttack, "Texture Attack", Kind::floating, 0.3f, 3.0f, 0.01f, 0.5f, 1.2f, "s", true, {} },
            { ParameterIDs::textureRelease, "Texture Release", Kind::floating, 2.0f, 6.0f, 0.01f, 0.5f, 3.5f, "s", true, {} },
            { ParameterIDs::feltOn, "Felt", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::feltVolume, "Felt Volume", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, "", true, {} },
            { ParameterIDs::dynamics, "Dynamics", Kind::floating, 0.0f, 1.25f, 0.01f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::noiseType, "Noise Type", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, "", true, { "vinyl", "tape", "room" } },
            { ParameterIDs::reverbSize, "Reverb Size", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::reverbDamping, "Reverb Damping", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::reverbMix, "Reverb Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::delayTime, "Delay Time", Kind::floating, 0.01f, 1.0f, 0.001f, 1.0f, 0.3f, "", true, {} },
            { ParameterIDs::delayFeedback, "Delay Feedback", Kind::floating, 0.0f, 0.95f, 0.01f, 1.0f, 0.3f, "", true, {} },
            { ParameterIDs::delayMix, "Delay Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::delaySync, "Delay Sync", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", true, { "Free", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/2", "1/1" } },
            { ParameterIDs::satDrive, "Saturation Drive", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::satMix, "Saturation Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::filterCutoff, "Filter Cutoff", Kind::floating, 20.0f, 20000.0f, 1.0f, 0.3f, 20000.0f, "Hz", true, {} },
            { ParameterIDs::filterReso, "Filter Resonance", Kind::floating, 0.1f, 0.95f, 0.01f, 1.0f, 0.7f, "", true, {} },
            { ParameterIDs::filterMode, "Filter Mode", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", true, { "LPF", "HPF", "BPF" } },
            { ParameterIDs::chorusRate, "Chorus Rate", Kind::floating, 0.1f, 5.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::chorusMix, "Chorus Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::lofiAmount, "Lo-Fi Amount", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::lofiHiss, "Lo-Fi Hiss", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::compThreshold, "Comp Threshold", Kind::floating, -40.0f, 0.0f, 0.1f, 1.0f, -12.0f, "", true, {} },
            { ParameterIDs::compRatio, "Comp Ratio", Kind::floating, 1.0f, 20.0f, 0.1f, 0.5f, 2.0f, "", true, {} },
            { ParameterIDs::compAttack, "Comp Attack", Kind::floating, 0.1f, 100.0f, 0.1f, 0.4f, 10.0f, "", false, {} },
            { ParameterIDs::compRelease, "Comp Release", Kind::floating, 10.0f, 1000.0f, 1.0f, 0.4f, 200.0f, "", false, {} },
            { ParameterIDs::compMix, "Comp Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::reverbOn, "Reverb On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::delayOn, "Delay On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::satOn, "Saturation On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::filterOn, "Filter On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::chorusOn, "Chorus On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::lofiOn, "Lo-Fi On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::compOn, "Compressor On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::raindropMode, "Raindrop Mode", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, { "Motif", "Particles" } },
            { ParameterIDs::raindropOn, "Raindrop On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::raindropRate, "Raindrop Rate", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
            { ParameterIDs::raindropDensity, "Raindrop Density", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::raindropSpread, "Raindrop Spread", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.3f, "", false, {} },
            { ParameterIDs::raindropHumanize, "Raindrop Humanize", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.4f, "", false, {} },
            { ParameterIDs::raindropLatch, "Raindrop Latch", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::raindropSeed, "Raindrop Seed", Kind::integer, 0.0f, 9999.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::raindropPreDelay, "Raindrop Pre-Delay", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.35f, "", false, {} },
            { ParameterIDs::raindropDecay, "Raindrop Decay", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, "", false, {} },
            { ParameterIDs::raindropLevel, "Raindrop Level", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::raindropMelody, "Raindrop Melody", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::raindropEvolve, "Raindrop Evolve", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.3f, "", false, {} },
            { ParameterIDs::raindropSync, "Raindrop Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::raindropScale, "Raindrop Scale", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, "", false, { "Chromatic", "Major", "Natural Minor", "Penta Major", "Dorian", "Phrygian", "Lydian", "Mixolydian", "Harmonic Min", "Melodic Min", "Penta Minor", "Blues", "Whole Tone", "Dim HW", "Dim WH", "Locrian" } },
            { ParameterIDs::raindropMix, "Raindrop Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
            { ParameterIDs::padOn, "Pad Mode", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::padReverse, "Reverse", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::padLoop, "Freeze", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::padShimmer, "Shimmer", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
            { ParameterIDs::padDecay, "Decay", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.7f, "", false, {} },
            { ParameterIDs::padDiffusion, "Diffusion", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.92f, "", false, {} },
            { ParameterIDs::padGrain, "Grain", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
            { ParameterIDs::padSize, "Size", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.6f, "", false, {} },
            { ParameterIDs::padLowCut, "Low Cut", Kind::floating, 20.0f, 500.0f, 1.0f, 0.5f, 60.0f, "", false, {} },
            { ParameterIDs::padHighCut, "High Cut", Kind::floating, 1000.0f, 16000.0f, 1.0f, 0.5f, 10000.0f, "", false, {} },
            { ParameterIDs::padDamping, "Damping", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.2f, "", false, {} },
            { ParameterIDs::padPreDelay, "Pre-Delay", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::padBloom, "Bloom", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::padModRate, "Mod Rate", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
            { ParameterIDs::padModDepth, "Mod Depth", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", false, {} },
            { ParameterIDs::padShimmerInterval, "Shimmer Interval", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, "", false, { "Octave", "Fifth", "Fourth", "Oct+5th", "Detune", "Dual Oct" } },
            { ParameterIDs::padWidth, "Pad Width", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.75f, "", false, {} },
            { ParameterIDs::padMix, "Pad Mix", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::sympatheticAmount, "Sympathetic Resonance", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::stereoWidth, "Stereo Width", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.4f, "", true, {} },
            { ParameterIDs::hammerNoise, "Hammer Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.21f, "", false, {} },
            { ParameterIDs::velCurveHandleX, "Vel Curve X", Kind::floating, 0.0f, 1.0f, 0.001f, 1.0f, 0.63f, "", true, {} },
            { ParameterIDs::velCurveHandleY, "Vel Curve Y", Kind::floating, 0.0f, 1.0f, 0.001f, 1.0f, 0.54f, "", true, {} },
            { ParameterIDs::keyNoise, "Key Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.15f, "", true, {} },
            { ParameterIDs::keyNoiseOn, "Key Noise On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::pedalNoise, "Pedal Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.66f, "", true, {} },
            { ParameterIDs::pedalNoiseOn, "Pedal Noise On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::movementOn, "Player Movement", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::movementVolume, "Movement Volume", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::movementIntensity, "Movement Intensity", Kind::choice, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, "", true, { "low", "mid", "high" } },
            { ParameterIDs::damperNoise, "Damper Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::damperNoiseOn, "Damper Noise On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::detune, "Detune", Kind::floating, -12.0f, 12.0f, 0.01f, 1.0f, 0.0f, "st", true, {} },
            { ParameterIDs::stretchTuning, "Stretch Tuning", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::color, "Color", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, "", true, {} },
            { ParameterIDs::micPosition, "Mic Position", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::micCloseGain, "mic close", Kind::floating, -60.0f, 24.0f, 0.1f, 1.0f, 0.0f, "dB", true, {} },
            { ParameterIDs::micOverGain, "mic over", Kind::floating, -60.0f, 24.0f, 0.1f, 1.0f, -10.0f, "dB", true, {} },
            { ParameterIDs::micAlign, "mic align", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::micRoomGain, "mic room", Kind::floating, -60.0f, 24.0f, 0.1f, 1.0f, -10.0f, "dB", true, {} },
            { ParameterIDs::ambientNoise, "Ambient Noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::ambientNoiseOn, "Ambient Noise On", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
            { ParameterIDs::warmthMacro, "Warmth", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::unaCorda, "Una Corda", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::atmosphereMacro, "Atmosphere", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::nostalgiaMacro, "Nostalgia", Kind::floating, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, "", false, {} },
            { ParameterIDs::mpeMode, "MPE Mode", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::tapeNoise, "tape noise", Kind::floating, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, "", true, {} },
            { ParameterIDs::tapeNoiseOn, "tape noise on", Kind::boolean, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", true, {} },
        };
    }
}

// The function-local static is initialised once, even if two threads make the first call together,
// and is not changed afterwards. The returned reference, and references to its rows, therefore
// stay valid until the program's statics are destroyed.
const std::vector<ParameterTable::Row>& ParameterTable::rows()
{
    static const std::vector<Row> table = makeRows();
    return table;
}

// Searches the rows from the top and compares the text of the ids, not their addresses, so `id`
// must be a non-null, terminated string. The result is in the row's own units:
// ParameterIDs::filterCutoff gives 20000, a boolean gives 0 or 1, and a choice gives its index.
float ParameterTable::defaultOf (const char* id)
{
    for (const auto& row : rows())
        if (std::strcmp (row.id, id) == 0)
            return row.defaultValue;

    // An id that is not in the table is a caller's mistake: debug builds assert here and release
    // builds carry on with 0. Since 0 is also the real default of many rows, a caller cannot tell
    // the two apart from the result.
    jassertfalse;
    return 0.0f;
}

juce::String ParameterTable::dynamicsToText (float value, int /*maximumLength*/)
{
    const float percent = (value / 1.25f) * 100.0f;
    return juce::String ((int) std::nearbyint (percent)); // the default rounding mode sends ties to even
}

// The reverse of dynamicsToText: "80" becomes 80 / 100 * 1.25 = 1.0. getDoubleValue reads the
// leading number, so "80 %" works too, and text without a number gives 0. Nothing is clamped here:
// "200" returns 2.5, which is above the parameter's range.
float ParameterTable::dynamicsFromText (const juce::String& text)
{
    return (float) text.getDoubleValue() / 100.0f * 1.25f;
}

// Shows one decimal although the rows that use it step by 0.01, so 1.24 reads "1.2". Only the text
// is shortened; the parameter keeps its finer value. The unit is not part of the text, as it comes
// from the row's "s" label.
juce::String ParameterTable::secondsToText (float value, int /*maximumLength*/)
{
    return juce::String (value, 1);
}

// Makes new parameter objects on each call and returns them in a layout that owns them. The table
// itself is only read, so a second call gives an equal but separate set.
juce::AudioProcessorValueTreeState::ParameterLayout ParameterTable::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : rows())
    {
        const juce::ParameterID pid { row.id, versionHint };
        // Wrapped in a juce::String so that the comparisons with literals below compare
        // characters; comparing the raw pointer with a literal would compare addresses.
        const juce::String id (row.id);

        // There is no default case: a kind added to the enum needs its own case here, or its rows
        // would silently produce no parameter.
        switch (row.kind)
        {
            case Kind::floating:
            {
                auto attributes = juce::AudioParameterFloatAttributes()
                                      .withLabel (row.label)
                                      .withAutomatable (row.automatable);

                // The with... functions return a changed copy, so the result has to be assigned
                // back or the text function is lost. Floating rows not named here keep JUCE's own
                // text conversion, and the two texture times replace only the display side, so
                // typed text is still parsed by JUCE.
                if (id == "textureAttack" || id == "textureRelease")
                    attributes = attributes.withStringFromValueFunction (&ParameterTable::secondsToText);
                else if (id == "dynamics")
                    attributes = attributes.withStringFromValueFunction (&ParameterTable::dynamicsToText)
                                     .withValueFromStringFunction (&ParameterTable::dynamicsFromText);

                // The skew bends the normalised scale: position = ((value - start) / (end -
                // start)) ^ skew. Below 1 it gives the low end more travel: filterCutoff with 0.3
                // has its middle at 20 + 0.5 ^ (1 / 0.3) * 19980, about 2002 Hz. Above 1 it
                // favours the high end: the 2.4966424 of masterGain puts -10 dB in the middle of
                // -60 to 6. Changing a range or skew therefore changes what a recorded normalised
                // position means.
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    pid, row.name, juce::NormalisableRange<float> (row.start, row.end, row.step, row.skew),
                    row.defaultValue, attributes));
                break;
            }

            // The default is stored as a float and compared with 0.5 to get a bool, so 1.0f is on
            // and 0.0f is off. Start, end, step, skew and label are not passed on, and editing
            // them in a boolean row has no effect.
            case Kind::boolean:
                layout.add (std::make_unique<juce::AudioParameterBool> (
                    pid, row.name, row.defaultValue > 0.5f,
                    juce::AudioParameterBoolAttributes().withAutomatable (row.automatable)));
                break;

            // The range follows from the number of choices, which is why these rows can leave
            // start and end at 0. The default is cut to an int and must be a valid index:
            // noiseType's 1.0f is "tape" in a list of three.
            case Kind::choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (
                    pid, row.name, row.choices, (int) row.defaultValue,
                    juce::AudioParameterChoiceAttributes().withAutomatable (row.automatable)));
                break;

            // Bounds and default are cut to whole numbers, so a fraction in the table would be
            // dropped. Step and skew are not used: raindropSeed, the one row of this kind, runs
            // evenly from 0 to 9999 in ones.
            case Kind::integer:
                layout.add (std::make_unique<juce::AudioParameterInt> (
                    pid, row.name, (int) row.start, (int) row.end, (int) row.defaultValue,
                    juce::AudioParameterIntAttributes().withAutomatable (row.automatable)));
                break;
        }
    }

    return layout;
}
