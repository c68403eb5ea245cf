#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The chain's stereo width: the side signal scaled by up to 1.5, with its low end (below about
    200 Hz) folded to mono. A mono buffer passes untouched. */
class StereoWidth
{
public:
    static constexpr float maximumWidth = 1.5f;

    void prepare (double sampleRate, int maximumBlockSize) noexcept;

    /** `control` is the 0..1 "stereoWidth" value: the width is min(1.5, 2 * control). */
    void process (juce::AudioBuffer<float>& buffer, float control) noexcept;

private:
    float sideCoefficient = 0.0f; // 1 - exp(-2 pi 200 / sr)
    float sideLow = 0.0f;
};
