#pragma once

#include "sampler/PianoSound.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** Brings the sustain-pedal bank to the level of the normal one: each pedal recording is scaled by
    the ratio of the two recordings' loudness just after their onsets. Library load thread. */
class LevelMatcher
{
public:
    using SoundArray = juce::ReferenceCountedArray<juce::SynthesiserSound>;

    /** The level factor that brings a sustain-pedal recording to the normal one; none when either
        lacks a clear onset or less than 256 frames follow it. */
    static std::optional<float> levelMatchGain (const juce::AudioBuffer<float>& pedal, const juce::AudioBuffer<float>& normal);

    /** Sets micGain of every sustain-pedal sound that has a normal round-robin-1 counterpart. */
    static void matchSustainPedalLevels (const SoundArray& sounds);

    /** The largest magnitude on any channel of the buffer. */
    static float peakOf (const juce::AudioBuffer<float>& buffer);
};
