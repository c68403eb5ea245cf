/*
 * Keeps the factory moments as constant data and answers questions about them by name. One list
 * holds the identity rows (name, description, tier), another the parameter values, and the name
 * alone joins the two, so both must spell it with the same code points. FactoryInstaller::install
 * walks the values list, and its writeMoment then looks each name up in the rows to get the file
 * name and the tier attribute. The lists are local statics handed out by const reference, so
 * pointers into them stay good until the statics are destroyed at program exit.
 */
#include "core/FactoryMoments.h"

namespace FactoryMoments
{
    namespace
    {
        // Names carry Finnish letters: build them from explicit UTF-8 bytes.
        juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
    }

    const std::vector<FactoryMoment>& table()
    {
        // The tier in each row is a plain int: 0 for the four piano rows, 1 for the six texture
        // rows. Renaming a row also changes the name its file is written under, and the matching
        // entry in installValues() has to change with it.
        static const std::vector<FactoryMoment> rows {
            { utf8 ("velmo"), utf8 ("the grand, honest, all three mics open"), 0 },
            { utf8 ("hiljaa"), utf8 ("felt on, close mic, played at a whisper"), 0 },
            { utf8 ("kirkas"), utf8 ("lid open, bright overheads forward"), 0 },
            { utf8 ("y\xc3\xb6"), utf8 ("felt + una corda, for after midnight"), 0 },
            { utf8 ("iltarusko"), utf8 ("the piano at half speed on tape, deep and warm"), 1 },
            { utf8 ("unohdus"), utf8 ("the piano at quarter speed on a crackling old record"), 1 },
            { utf8 ("usva"), utf8 ("a hazy ambient pad played from the keys, piano muted"), 1 },
            { utf8 ("sade"), utf8 ("felt piano, soft random notes fall around you like rain"), 1 },
            { utf8 ("lumi"), utf8 ("felt piano with una corda, icy notes and a shimmer pad"), 1 },
            { utf8 ("kajo"), utf8 ("a slow blend of piano tremolo, synth, guitars and rhodes"), 1 },
        };
        return rows;
    }

    // Walks the rows in order and returns the address of the match inside the static vector, so
    // the caller must not delete it.
    const FactoryMoment* find (const juce::String& name)
    {
        // No normalisation takes place: "y" followed by U+00F6 is two code points and matches its
        // row, while "y", "o" and a combining diaeresis (three code points) does not.
        for (const auto& row : table())
            if (row.name == name) // juce::String equality compares code points exactly
                return &row;

        return nullptr;
    }

    bool isFactoryName (const juce::String& name)
    {
        return find (name) != nullptr;
    }

    // A name without a row, the empty one included, counts as the user's. For example, "sade" has
    // tier 1 and gives factoryTexture, while "Sade" finds no row and gives user.
    MomentTier tierOf (const juce::String& name)
    {
        // Tests for 0 instead of casting the int, so a nonzero tier in a row can't turn into
        // MomentTier::user.
        if (const auto* row = find (name))
            return row->tier == 0 ? MomentTier::factoryPiano : MomentTier::factoryTexture;

        return MomentTier::user;
    }

    juce::String groupWord (MomentTier tier)
    {
        // There is no default label, so a compiler that checks enum switches can point here when a
        // tier is added.
        switch (tier)
        {
            case MomentTier::factoryPiano: return "piano";
            case MomentTier::factoryTexture: return "velmot";
            // Leaves the switch for the shared return below, which also answers for an int cast to
            // MomentTier that matches no enumerator.
            case MomentTier::user: break;
        }
        return "omat";
    }

    // Takes the row's int, not a MomentTier. Everything but 0 gives "velmot", even the value 2 of
    // MomentTier::user, so pass only the tier of a factory row. The installer tells a factory file
    // by the presence of this attribute, so a user's file must not carry it.
    juce::String tierAttribute (int tier)
    {
        return tier == 0 ? "piano" : "velmot";
    }

    const std::vector<std::pair<const char*, float>>& baseOverrides()
    {
        // The keys are pointers to string literals: compare their text, not their addresses. A
        // moment that doesn't list one of these parameters keeps the value given here; "hiljaa"
        // has no "stereoWidth" entry, so it gets 1.0.
        static const std::vector<std::pair<const char*, float>> overrides {
            { "micAlign", 1.0f }, { "stereoWidth", 1.0f }, { "filterOn", 0.0f }
        };
        return overrides;
    }

    // install() resets to the factory base before it applies each entry, so an entry lists only
    // what it sets and inherits nothing from the one before it. A changed value reaches a folder
    // that already holds moments only when factoryVersion is raised, because installIfNeeded()
    // otherwise skips the install.
    const std::vector<Values>& installValues()
    {
        // Each name here needs a row in table(): without one writeMoment returns false, the
        // version file is not updated, and the install runs again at the next start. A row without
        // an entry here would get no file from install().
        static const std::vector<Values> moments {
            // clang-format off
            { utf8 ("velmo"), {
                { "dynamics", 0.63f }, { "noiseType", 2.0f }, { "micOverGain", -5.0f }, { "micRoomGain", -5.0f },
                { "reverbOn", 0.0f }, { "delayOn", 0.0f }, { "satOn", 0.0f }, { "filterOn", 0.0f },
                { "chorusOn", 0.0f }, { "lofiOn", 0.0f }, { "keyNoiseOn", 0.0f }, { "pedalNoiseOn", 0.0f },
                { "movementOn", 0.0f }, { "ambientNoiseOn", 0.0f }, { "tapeNoiseOn", 0.0f } } },

            { utf8 ("hiljaa"), {
                { "feltOn", 1.0f }, { "feltVolume", 0.3f }, { "micOverGain", -30.0f }, { "micRoomGain", -30.0f },
                { "tone", 0.3f }, { "dynamics", 0.71f }, { "keyNoise", 0.2f }, { "pedalNoise", 0.519f },
                { "movementVolume", 0.3f } } },

            { utf8 ("kirkas"), {
                { "lidPosition", 0.0f }, { "tone", 0.7f }, { "micCloseGain", 3.0f }, { "micOverGain", 0.0f },
                { "reverbMix", 0.1f }, { "keyNoise", 0.2f }, { "pedalNoise", 0.695f }, { "movementOn", 0.0f } } },

            { utf8 ("y\xc3\xb6"), {
                { "feltOn", 1.0f }, { "feltVolume", 0.5f }, { "keyNoise", 0.3f }, { "unaCorda", 0.7f },
                { "tone", 0.3f }, { "dynamics", 0.63f }, { "reverbMix", 0.2f }, { "pedalNoise", 0.868f },
                { "movementVolume", 0.55f } } },

            { utf8 ("usva"), {
                { "textureSet", 4.0f }, { "textureLevel", 1.0f }, { "textureIntensity", 1.0f }, { "feltVolume", 0.3f },
                { "reverbSize", 0.8f }, { "reverbDamping", 0.4f }, { "reverbMix", 0.1f }, { "filterOn", 0.0f },
                { "padOn", 1.0f }, { "padShimmer", 0.35f }, { "padDecay", 0.85f }, { "padSize", 0.7f },
                { "padDamping", 0.19f }, { "padMix", 0.28f }, { "keyNoiseOn", 0.0f }, { "pedalNoise", 0.6f },
                { "pedalNoiseOn", 0.0f }, { "movementOn", 0.0f }, { "micCloseGain", -60.0f },
                { "micOverGain", -60.0f }, { "micRoomGain", -60.0f } } },

            { utf8 ("sade"), {
                { "masterGain", 0.0f }, { "feltOn", 1.0f }, { "feltVolume", 0.2f }, { "dynamics", 0.9f },
                { "reverbSize", 0.7f }, { "reverbMix", 0.14f }, { "raindropMode", 1.0f }, { "raindropOn", 1.0f },
                { "raindropRate", 0.0f }, { "raindropDensity", 0.35f }, { "raindropSpread", 0.5f },
                { "raindropHumanize", 0.25f }, { "raindropPreDelay", 0.93f }, { "raindropDecay", 0.5f },
                { "raindropLevel", 0.76f }, { "raindropEvolve", 0.1f }, { "raindropScale", 0.0f },
                { "raindropMix", 0.85f }, { "stereoWidth", 1.0f }, { "keyNoise", 0.1f }, { "pedalNoise", 0.6f },
                { "pedalNoiseOn", 0.0f }, { "movementOn", 0.0f }, { "micOverGain", -28.6f },
                { "micRoomGain", -30.0f }, { "pedalBankOn", 0.0f } } },

            { utf8 ("lumi"), {
                { "tone", 0.6f }, { "feltOn", 1.0f }, { "feltVolume", 0.25f }, { "dynamics", 0.85f },
                { "reverbSize", 0.9f }, { "reverbDamping", 0.18f }, { "reverbMix", 0.3f }, { "raindropMode", 1.0f },
                { "raindropOn", 1.0f }, { "raindropRate", 0.0f }, { "raindropDensity", 0.28f },
                { "raindropSpread", 1.0f }, { "raindropHumanize", 0.3f }, { "raindropPreDelay", 0.93f },
                { "raindropDecay", 0.88f }, { "raindropLevel", 0.75f }, { "raindropEvolve", 0.1f },
                { "raindropScale", 0.0f }, { "raindropMix", 0.68f }, { "padOn", 1.0f }, { "padShimmer", 0.42f },
                { "padDecay", 0.92f }, { "padSize", 0.85f }, { "padLowCut", 120.0f }, { "padDamping", 0.12f },
                { "padModRate", 0.25f }, { "padModDepth", 0.25f }, { "padWidth", 1.0f }, { "padMix", 0.38f },
                { "stereoWidth", 1.0f }, { "keyNoise", 0.05f }, { "pedalNoiseOn", 0.0f }, { "movementOn", 0.0f },
                { "micOverGain", -5.0f }, { "micRoomGain", -5.0f }, { "unaCorda", 1.0f } } },

            { utf8 ("kajo"), {
                { "textureSet", 6.0f }, { "textureLevel", 1.0f }, { "reverbMix", 0.35f }, { "hammerNoise", 0.0f },
                { "keyNoiseOn", 0.0f }, { "pedalNoiseOn", 0.0f }, { "movementOn", 0.0f },
                { "micCloseGain", -60.0f }, { "micOverGain", -60.0f }, { "micRoomGain", -60.0f } } },

            { utf8 ("iltarusko"), {
                { "sampleBank", 1.0f }, { "masterGain", -3.0f }, { "textureLevel", 0.8f },
                { "textureIntensity", 1.0f }, { "feltVolume", 0.5f }, { "dynamics", 0.7f },
                { "delayFeedback", 0.38f }, { "delaySync", 2.0f }, { "satDrive", 0.1f }, { "chorusRate", 0.25f },
                { "padShimmer", 0.45f }, { "padDecay", 0.82f }, { "padGrain", 0.72f }, { "padSize", 0.8f },
                { "padLowCut", 150.0f }, { "padHighCut", 6500.0f }, { "padDamping", 0.35f }, { "padBloom", 0.55f },
                { "padModRate", 0.35f }, { "padModDepth", 0.45f }, { "padShimmerInterval", 4.0f },
                { "padWidth", 0.85f }, { "padMix", 0.3f }, { "keyNoiseOn", 0.0f }, { "pedalNoise", 0.6f },
                { "pedalNoiseOn", 0.0f }, { "movementOn", 0.0f }, { "micOverGain", -60.0f },
                { "micRoomGain", -60.0f }, { "warmthMacro", 0.15f } } },

            { utf8 ("unohdus"), {
                { "sampleBank", 2.0f }, { "noiseFollow", 1.0f }, { "feltVolume", 0.5f }, { "noiseType", 0.0f },
                { "lofiHiss", 0.1118f }, { "keyNoiseOn", 0.0f }, { "pedalNoiseOn", 0.0f }, { "movementOn", 0.0f },
                { "micOverGain", -60.0f }, { "micRoomGain", -60.0f } } },
            // clang-format on
        };
        return moments;
    }

    // Searches the values list itself, not table(), so it agrees with isFactoryName() only while
    // both lists hold the same names. The pointer refers to the static list and is not the
    // caller's to delete.
    const Values* valuesOf (const juce::String& name)
    {
        for (const auto& moment : installValues())
            if (moment.name == name)
                return &moment;

        return nullptr;
    }
}
