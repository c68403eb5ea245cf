#pragma once

/** The MIDI controller numbers the instrument answers to. */
namespace MidiControllers
{
    inline constexpr int dataEntry = 6;     // the value of a registered parameter (RPN)
    inline constexpr int sustain = 64;      // the damper pedal, with half pedalling
    inline constexpr int sostenuto = 66;
    inline constexpr int soft = 67;         // una corda
    inline constexpr int timbre = 74;       // MPE's per-note timbre on a member channel
    inline constexpr int rpnLsb = 100;      // registered parameter number, low and high byte
    inline constexpr int rpnMsb = 101;
}
