#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Warmth: a soft saturation whose drive follows the signal's level, so that quiet and loud
    playing colour alike. The level is measured over fixed stretches of `chunkLength` samples,
    carried across blocks, so the colour is the same at every block size; each stretch is driven
    by the envelope of the ones before it. The envelope runs whatever the macro. Audio thread
    after prepare; never allocates. */
class WarmthSaturator
{
public:
    static constexpr int numChannels = 2;
    static constexpr float minimumAmount = 0.001f;
    static constexpr int chunkLength = 256;

    /** Sets the envelope to 0 and starts a fresh stretch. */
    void prepare (double sampleRate) noexcept;

    /** Follows the level of the first two channels and saturates them at "warmthMacro" `w`. */
    void process (juce::AudioBuffer<float>& buffer, float w) noexcept;

    /** The level envelope after a stretch of RMS `r` lasting `seconds`. */
    static float nextEnvelope (float envelope, float r, float seconds) noexcept;

    float getEnvelope() const noexcept { return envelope; }

private:
    /** The shaper over `n` samples in place: x dry + tanh (drive x) wet. */
    static void shape (float* data, int n, float drive, float dry, float wet) noexcept;

    double sampleRate = 44100.0;
    float envelope = 0.0f;
    double chunkSum = 0.0; // squares of the stretch so far
    int chunkSamples = 0;  // its length so far
    int chunkValues = 0;   // and how many values (samples times channels) it holds
};
