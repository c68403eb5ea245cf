#pragma once

#include "sampler/VoiceBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** A simulated closer or farther microphone for libraries recorded with one microphone: below
    the middle position a presence peak mixes in, above it a pre-delayed, reflected and darkened
    copy takes over. Position 0.5 is the dry signal at 0.85. Audio thread after prepare; never
    allocates. */
class MicPositionFilter
{
public:
    static constexpr int numChannels = 2;
    static constexpr int numTaps = 6;
    static constexpr float minimumPosition = 0.001f; // below this the buffer is untouched

    /** Sizes the rings for `sampleRate`, designs the filters and clears every state. */
    void prepare (double sampleRate);

    /** Processes the first two channels of `buffer` in place for a position 0..1. */
    void process (juce::AudioBuffer<float>& buffer, float position) noexcept;

    // For the tests
    int getPreDelayLength() const noexcept { return (int) channels[0].preDelay.size(); }
    int getReflectionLength() const noexcept { return (int) channels[0].reflections.size(); }
    int getTap (int index) const noexcept { return taps[(size_t) index]; }
    static float getTapGain (int index) noexcept;
    bool isNearActive() const noexcept { return nearActive; }
    bool isFarActive() const noexcept { return farActive; }
    const VoiceBiquad& getDistanceFilter() const noexcept { return channels[0].distance; }

private:
    struct Channel
    {
        VoiceBiquad presence, distance;
        std::vector<float> preDelay, reflections;
        int preIndex = 0, reflectionIndex = 0;
    };

    /** The near side (presence filter) or the far side (distance filter) takes over at `weight`;
        a silent weight switches both off. */
    void switchSide (bool nearSide, float weight) noexcept;
    /** Samples [start, start + n) of the first channels, n at most chunkLength. */
    /** The pre-delay, the reflection ring and its taps over one chunk of channel `channel`'s
        input `x`: its far signal into `far` (silence while the far side is off). */
    void reflect (Channel& channel, const float* x, int n, float* far) noexcept;

    void processChunk (float* const* data, int numChannelsHere, int start, int n, float nearWeight, float closeWeight,
                       float farWeight) noexcept;

    static constexpr int chunkLength = 64;
    int chunkLimit = chunkLength; // shorter when the ring is short beside its longest tap

    std::array<Channel, numChannels> channels;
    std::array<int, numTaps> taps {};
    double sampleRate = 44100.0;
    bool nearActive = false, farActive = false;
};
