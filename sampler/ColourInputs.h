#pragma once

#include <array>

/** The piano's pedal and key state after a block, which its colour stage reads: the synthesiser's
    pedals and held keys, the loaded banks and the microphone layout. A plain copy, which the
    engine's block takes under the synthesiser's lock. */
struct ColourInputs
{
    static constexpr int numNotes = 128;

    float sustain = 0.0f;                   // sustain pedal 0..1 (controller 64, half pedalling)
    std::array<bool, numNotes> heldKeys {}; // keys down, by MIDI note (not kept by the pedal)
    bool unaCordaBankLoaded = false;
    float softPedal = 0.0f;       // controller 67, 0..1
    float unaCorda = 0.0f;        // the synthesiser's copy of "unaCorda"
    bool hasSeparateMics = false; // the structured library with its microphone folders
};
