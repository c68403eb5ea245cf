/*
 * Static functions that read a voice's members directly, so a test can check derived coefficients
 * without rendering audio. They keep no state, and each result is the voice's value at the time of
 * the call. The shelves and the thump come back as references, valid only while the voice lives.
 */
#pragma once

#include "sampler/PianoVoice.h"

// A voice's inner state, for its tests and benchmarks.
struct PianoVoiceTestAccess
{
    static float attackCoef (const PianoVoice& v) { return v.attackCoef; }
    static float decay1Coef (const PianoVoice& v) { return v.decay1Coef; }
    static float decay2Coef (const PianoVoice& v) { return v.decay2Coef; }
    static float releaseCoef (const PianoVoice& v) { return v.releaseCoef; }
    static float releaseFactor (const PianoVoice& v) { return v.releaseFactor; }
    static float ringFactor (const PianoVoice& v) { return v.ringFactor; }
    static float sustainTarget (const PianoVoice& v) { return v.sustainTarget; }
    static double increment (const PianoVoice& v) { return v.increment; }
    static double baseIncrement (const PianoVoice& v) { return v.baseIncrement; }
    static double randomDetune (const PianoVoice& v) { return v.randomDetune; }
    // The index must be in range: the cast turns a negative one into a huge value.
    static bool hasStream (const PianoVoice& v, int mic) { return v.streams[(size_t) mic] != nullptr; }
    static const VoiceBiquad& leftShelf (const PianoVoice& v) { return v.leftShelf; }
    static const VoiceBiquad& rightShelf (const PianoVoice& v) { return v.rightShelf; }
    static const DamperThump& thump (const PianoVoice& v) { return v.thump; }
    // Takes a mutable voice, since it runs the voice's own envelope step.
    static float stepEnvelope (PianoVoice& v) { return v.stepEnvelope(); }
};
