/*
 * Measures a finished block's peaks and its processing time against its playing time, and stores
 * both in the caller's atomics. startBlock has to run before publishLoad, which measures from the
 * tick count it saved.
 */
#include "render/OutputMeters.h"

#include <algorithm>

void OutputMeters::publishPeaks (const juce::AudioBuffer<float>& buffer, int numSamples,
                                 std::atomic<float>& peakLeft, std::atomic<float>& peakRight) noexcept
{
    const auto peakOf = [&] (int channel) {
        if (channel >= buffer.getNumChannels() || numSamples <= 0)
            return 0.0f;

        return buffer.getMagnitude (channel, 0, numSamples);
    };

    peakLeft.store (peakOf (0));
    peakRight.store (peakOf (1));
}

float OutputMeters::nextLoad (float previous, double elapsedSeconds, int numSamples, double sampleRate) noexcept
{
    // 441 samples at 44100 Hz last 10 ms, so 5 ms of work counts as 0.5. The floors keep zero
    // samples or a zero rate from dividing by 0.
    const double blockSeconds = std::max ((double) numSamples / std::max (sampleRate, 1.0), 1e-9);
    return (float) (0.9 * previous + 0.1 * (elapsedSeconds / blockSeconds));
}

void OutputMeters::publishLoad (int numSamples, double sampleRate, std::atomic<float>& load) const noexcept
{
    const auto elapsedTicks = juce::Time::getHighResolutionTicks() - startTicks;
    const double elapsed = (double) elapsedTicks / (double) juce::Time::getHighResolutionTicksPerSecond();
    load.store (nextLoad (load.load (std::memory_order_relaxed), elapsed, numSamples, sampleRate));
}
