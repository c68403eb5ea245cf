#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Warmth: a soft saturation whose drive follows the signal's level, so that quiet and loud
    playing colour alike. The level envelope runs every block, whatever the macro. Audio thread
    after prepare; never allocates. */
class WarmthSaturator
{
public:
    static constexpr int numChannels = 2;
    static constexpr float minimumAmount = 0.001f;

    /** Sets the envelope to 0. */
    void prepare (double sampleRate) noexcept;

    /** Follows the level of the first two channels and saturates them at "warmthMacro" `w`. */
    void process (juce::AudioBuffer<float>& buffer, float w) noexcept;

    /** The level envelope after a block of RMS `r` lasting `seconds`. */
    static float nextEnvelope (float envelope, float r, float seconds) noexcept;

    float getEnvelope() const noexcept { return envelope; }

private:
    double sampleRate = 44100.0;
    float envelope = 0.0f;
};
