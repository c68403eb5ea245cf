#pragma once

#include <array>

class SamplerEngine;

/** What the piano colour stage reads from the sampler engine each block: the synthesiser's pedal
    and key state, the loaded banks and the microphone layout. A plain copy, taken once per block. */
struct ColourInputs
{
    static constexpr int numNotes = 128;

    float sustain = 0.0f;                   // sustain pedal 0..1 (controller 64, half pedalling)
    std::array<bool, numNotes> heldKeys {}; // keys down, by MIDI note (not kept by the pedal)
    bool unaCordaBankLoaded = false;
    float softPedal = 0.0f;       // controller 67, 0..1
    float unaCorda = 0.0f;        // the synthesiser's copy of "unaCorda"
    bool hasSeparateMics = false; // the structured library with its microphone folders

    /** The engine's current values. Call it holding the synthesiser's lock: the library load
        thread changes the bank flags under that lock. */
    static ColourInputs takeFrom (const SamplerEngine& engine) noexcept;
};
