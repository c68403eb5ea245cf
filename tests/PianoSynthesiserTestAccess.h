/*
 * Thin static forwarders. chooseSounds runs on the synthesiser it is given, so its result can
 * depend on that object, while the others call static functions and need no instance. Arguments
 * and results pass through unchanged.
 */
#pragma once

#include "sampler/PianoSynthesiser.h"

// The synthesiser's sound choice and stealing rules, for its tests.
struct PianoSynthesiserTestAccess
{
    static PianoSynthesiser::NoteChoice chooseSounds (PianoSynthesiser& s, int note, int layerVelocity)
    {
        return s.chooseSounds (note, layerVelocity);
    }

    static int layerVelocityOf (float velocity) { return PianoSynthesiser::layerVelocityOf (velocity); }

    static double stealScore (float envLevel, bool damping, bool sameNote, double ageSeconds, bool keyDown, int voiceNote)
    {
        return PianoSynthesiser::stealScore (envLevel, damping, sameNote, ageSeconds, keyDown, voiceNote);
    }

    static std::array<float, 2> raindropGains (float pan, float level) { return PianoSynthesiser::raindropGains (pan, level); }
};
