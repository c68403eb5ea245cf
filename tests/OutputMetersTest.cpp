/*
 * Checks the peaks published from a buffer and the load smoothed from block to block.
 */
#include "render/OutputMeters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

TEST (OutputMeters, MetersPeaksAndLoad)
{
    // No peak is negative, so a leftover -1 would show a missed store.
    std::atomic<float> left { -1.0f }, right { -1.0f };

    juce::AudioBuffer<float> mono (1, 64);
    mono.clear();
    mono.setSample (0, 10, -0.7f);
    OutputMeters::publishPeaks (mono, 64, left, right);
    EXPECT_FLOAT_EQ (left.load(), 0.7f);
    EXPECT_EQ (right.load(), 0.0f);

    EXPECT_NEAR (OutputMeters::nextLoad (0.0f, 0.001, 480, 48000.0), 0.01f, 1e-6f); // half the block, a tenth of it
    // An idle 10 ms block moves the load a tenth of the way to 0.
    EXPECT_NEAR (OutputMeters::nextLoad (1.0f, 0.0, 480, 48000.0), 0.9f, 1e-6f);
    // No samples at rate 0 give no block duration to divide by.
    EXPECT_TRUE (std::isfinite (OutputMeters::nextLoad (0.0f, 0.001, 0, 0.0)));
}
