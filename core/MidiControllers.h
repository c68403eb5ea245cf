#pragma once

/** The MIDI controller numbers the instrument answers to. */
namespace MidiControllers
{
    inline constexpr int modWheel = 1;  // steers the texture's intensity once moved
    inline constexpr int dataEntry = 6; // the value of a registered parameter (RPN)
    inline constexpr int sustain = 64;  // the damper pedal, with half pedalling
    inline constexpr int sostenuto = 66;
    inline constexpr int soft = 67;    // una corda
    inline constexpr int timbre = 74;  // MPE's per-note timbre on a member channel
    inline constexpr int rpnLsb = 100; // registered parameter number, low and high byte
    inline constexpr int rpnMsb = 101;

    /** A pedal read as a switch is down from this value up. */
    inline constexpr int switchOnValue = 64;

    /** The pitch wheel's value at rest (its range is 0..16383). */
    inline constexpr int pitchWheelCentre = 8192;
}
