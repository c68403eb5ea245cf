#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Makes what a reader has just read from a sample file harmless to the voices. A float file can
    hold anything: a NaN or infinity would stay in a voice's filters for the rest of its note, and
    the output guard would then silence every voice. Whatever is not a plausible sample value is
    made harmless: non-finite values become 0, larger ones are held at ±maxSampleMagnitude. Integer
    files cannot hold such values and are left as they are. Every buffer filled from a file passes
    here: preloads, whole loads and streamed chunks. */
class SampleSanitiser
{
public:
    static constexpr float maxSampleMagnitude = 8.0f;

    static void clean (const juce::AudioFormatReader& reader, float* const* channels, int numChannels, int numFrames) noexcept;
    static void clean (const juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int numFrames) noexcept;
};
