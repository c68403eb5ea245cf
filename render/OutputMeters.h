#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** The block's meters for the interface: the output peaks after the limiter and the smoothed
    processing load (1.0 = the whole block's duration spent processing). The values live in the
    processor's atomics, which the editor's timer reads; this only measures and stores them. */
class OutputMeters
{
public:
    /** Reads the clock at the start of a block. */
    void startBlock() noexcept { startTicks = juce::Time::getHighResolutionTicks(); }

    /** Stores the largest absolute sample of channels 0 and 1 (0 for a missing channel). */
    static void publishPeaks (const juce::AudioBuffer<float>& buffer, int numSamples,
                              std::atomic<float>& peakLeft, std::atomic<float>& peakRight) noexcept;

    /** Folds this block's processing time into the smoothed load: 0.9 * old + 0.1 * now. */
    void publishLoad (int numSamples, double sampleRate, std::atomic<float>& load) const noexcept;

    /** The smoothed load after one block that took `elapsedSeconds` for `numSamples` at `sampleRate`. */
    static float nextLoad (float previous, double elapsedSeconds, int numSamples, double sampleRate) noexcept;

private:
    juce::int64 startTicks = 0;
};
