#pragma once

#include "sampler/VoiceBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** Tone tilt and the piano's lid. "tone" tilts the spectrum around 1 kHz by up to 6 dB either way;
    "lidPosition" ("Open", "Half", "Closed") dulls and lowers the sound as the lid comes down and
    fades in and out over about 15 ms. Coefficients change only when a parameter does. Audio thread
    after prepare; never allocates. */
class ToneLidFilter
{
public:
    static constexpr int numChannels = 2;
    static constexpr int numLidPositions = 3;

    /** What one lid position does: gains in dB (0 = none), shelf corner, low-pass corner, level. */
    struct LidDesign
    {
        float peak1100Db, peak3400Db, highShelfHz, highShelfDb, lowShelfDb, lowPassHz, level;
    };

    static const std::array<LidDesign, numLidPositions> lidDesigns;

    /** Clears every state and the caches, so that the next block designs every filter. */
    void prepare (double sampleRate);

    /** Processes the first two channels of `buffer` for "tone" (0..1) and "lidPosition" (index). */
    void process (juce::AudioBuffer<float>& buffer, float tone, float lidPosition) noexcept;

    // For the tests
    float getLidMix (int channel) const noexcept { return channels[(size_t) channel].lidMix; }
    float getSmoothing() const noexcept { return c15; }

private:
    struct Channel
    {
        VoiceBiquad low, high, top; // the tone section
        VoiceBiquad peak1100, peak3400, lidShelf, lowShelf;
        float lowPassState = 0.0f, level = 0.0f, lidMix = 0.0f;
    };

    void designTone (float t) noexcept;
    void designLid (int lid) noexcept;
    /** The lid over samples [start, start + n) of `count` channels from `first` (two go as a
        pair); n is at most lidChunk. */
    void processLid (int first, int count, float* const* data, int start, int n, bool lidDown) noexcept;

    static constexpr int lidChunk = 64;

    std::array<Channel, numChannels> channels;
    double sampleRate = 44100.0;
    float cachedTone = -1.0f;
    int cachedLid = -1;
    float lowPassCoefficient = 1.0f, lidLevel = 1.0f;
    float c15 = 1.0f;
};
