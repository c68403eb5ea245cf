#pragma once

#include <juce_core/juce_core.h>

#include <array>

// How the face shows one kind of moment: the sliders on its right beside the fixed knobs, the title
// over them, whether tone and dynamics are usable, the microphone faders' modes, the mic blend
// dimmed or not, a note under the faders and the noise knob's resting name strength. Seven constant
// records; a moment's face name chooses one.
struct MomentLayout
{
    // One slider place. A null label leaves the place empty.
    struct Slot
    {
        const char* label;
        const char* paramID;
        const char* onParamID;   // the switch its dot toggles; null: none
        const char* modeParamID; // the three-way mode it cycles; null: none
        bool alwaysOn;           // no dot, always lit
        const char* tooltip;
    };

    static constexpr int slotCount = 4; // 0 top left, 1 top right, 2 bottom left, 3 bottom right
    static constexpr int micCount = 3;  // close, overhead, room

    bool micBlendDimmed;
    std::array<int, micCount> faderModes; // 0 normal; 1 and 2 as the mic fader row defines them
    const char* note;                     // null: none
    float noteAlpha;
    bool toneActive;
    bool dynamicsActive;
    const char* title;
    std::array<Slot, slotCount> slots;
    float noiseNameAlpha;

    // The record of a face name, compared exactly: "kajo", "usva", "sade", "lumi", "iltarusko" and
    // "unohdus" have their own; any other name, the empty one included, gets the default record.
    static const MomentLayout& forFace (const juce::String& faceName);
    // The record every other face gets ("piano noise").
    static const MomentLayout& defaultLayout();

    // All seven, the default first.
    static constexpr int recordCount = 7;
    static const std::array<MomentLayout, recordCount>& all();
};
