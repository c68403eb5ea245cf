#pragma once

#include "sampler/VoiceBiquad.h"
#include "sampler/VoiceRandom.h"

#include <cstdint>

/** The sound of the dampers falling on the strings when a damped key is released and no release
    samples are loaded: a short burst of noise through a band-pass around a note-dependent
    frequency and a small low shelf, with an exponential envelope. */
class DamperThump
{
public:
    /** A new note: the design rate, thump inactive, counters, envelope and filter states cleared. */
    void resetForNote (double rate) noexcept;

    /** Seeds the generator that varies each thump's frequency and noise. */
    void seed (uint64_t value) noexcept { random.seed (value); }

    /** Starts a thump for `midiNote` with gain `gain` at the design rate. */
    void start (int midiNote, float gain) noexcept;

    /** The next sample (0 while inactive; the thump ends itself after its length). */
    float nextSample() noexcept
    {
        if (! active)
            return 0.0f;

        if (counter >= length)
        {
            active = false;
            return 0.0f;
        }

        noiseState = noiseState * 1664525u + 1013904223u;
        const float noise = (float) (int32_t) noiseState * (1.0f / 2147483648.0f);
        const float e = envelope;
        envelope *= decay;
        const float b = processBandPass (noise);
        const float y = lowShelf.process (b);
        ++counter;
        return y * e * gain;
    }

    bool isActive() const noexcept { return active; }
    int getLength() const noexcept { return length; }
    int getCounter() const noexcept { return counter; }
    float getFrequency() const noexcept { return frequency; }
    float getDecay() const noexcept { return decay; }
    double getDesignRate() const noexcept { return designRate; }
    const VoiceBiquad& getLowShelf() const noexcept { return lowShelf; }
    float getBandPassA1() const noexcept { return a1; }
    float getBandPassA2() const noexcept { return a2; }
    float getBandPassA3() const noexcept { return a3; }

    /** The band-pass output of the state-variable filter (trapezoidal) for one input. */
    float processBandPass (float x) noexcept
    {
        const float d = x - ic2;
        const float bp = a1 * ic1 + a2 * d;
        const float lp = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;
        return bp;
    }

private:
    double designRate = 44100.0;
    bool active = false;
    int32_t counter = 0, length = 0;
    float gain = 0.0f;
    float envelope = 0.0f, decay = 1.0f;
    uint32_t noiseState = 12345u;
    VoiceRandom random;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, ic1 = 0.0f, ic2 = 0.0f;
    VoiceBiquad lowShelf;
    float frequency = 0.0f;
};
