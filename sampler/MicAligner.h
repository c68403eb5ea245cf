#pragma once

#include "sampler/PianoSound.h"

/** Lines the distant microphones up with the close one: from the onsets of the loud recordings it
    sets the overhead and room time offsets of every sound with two or more microphones. Library
    load thread, before the sounds are swapped in. */
class MicAligner
{
public:
    using SoundArray = juce::ReferenceCountedArray<juce::SynthesiserSound>;

    /** Sets the overhead and room time offsets of every sound with two or more microphones from
        the onsets of the loud recordings (see the source for the rule). */
    static void alignMicrophones (const SoundArray& sounds);
};
