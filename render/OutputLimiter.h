#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The look-ahead peak limiter at the very end of the render path: it holds the output under
    0.95 of full scale (1 ms attack, 100 ms release) and clamps whatever still overshoots to +-1.
    The signal is delayed by the look-ahead length (about 2.9 ms, at least 128 samples), which
    the processor reports as part of its latency. The delay lines are sized in prepare; process
    never allocates. */
class OutputLimiter
{
public:
    static constexpr float ceiling = 0.95f;

    /** Sizes and zero-fills the delay lines for `sampleRate` and resets the gain to 1. Host thread. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Limits the first two channels of `buffer` in place (a mono buffer: channel 0 only). */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Replaces every infinite or NaN sample of every channel by 0, so that one broken stage
        cannot poison the limiter's gain or reach the speakers. Returns how many were replaced. */
    static int removeNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** removeNonFinite, keeping the count: a stage that goes wrong shows here, not in the output. */
    void removeNonFiniteCounting (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** The look-ahead (and so the added latency) for a sample rate: max(128, round(rate * 128 / 44100)). */
    static int delayLengthFor (double sampleRate) noexcept;

    int getDelayLength() const noexcept { return delayLength; }
    float getGain() const noexcept { return gain; }

    /** How many samples (of either channel) the final clamp has changed since the last prepare.
        Read it on the thread that processes, or once processing has stopped. */
    juce::int64 getClampedSamples() const noexcept { return clampedSamples; }

    /** How many non-finite samples removeNonFiniteCounting replaced in the last block it saw, and
        since the last prepare. Read them as the clamp count. */
    int getBlockNonFiniteSamples() const noexcept { return blockNonFiniteSamples; }
    juce::int64 getNonFiniteSamples() const noexcept { return nonFiniteSamples; }

private:
    std::vector<float> delayLeft, delayRight;
    int delayLength = 0;
    int writeIndex = 0;
    float gain = 1.0f;
    juce::int64 clampedSamples = 0;
    int blockNonFiniteSamples = 0;
    juce::int64 nonFiniteSamples = 0;
    float attackExponent = 0.0f, releaseExponent = 0.0f; // 1 - exp(-1 / (rate * time))
};
