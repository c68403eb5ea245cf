/*
 * Checks the gain at both levels: the static conversion from decibels to a factor, and the ramp
 * that process applies to a buffer. One ramp object runs through settling, a step down and a
 * second prepare, and each stage starts from the gain the last one left.
 */
#include "render/MasterGainRamp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr int maximumBlock = 512;
}

TEST (MasterGainRamp, MasterGainAddsFifteenDecibelsAndRampsOver20Ms)
{
    EXPECT_NEAR (MasterGainRamp::targetFor (0.0f), std::pow (10.0f, 0.75f), 1e-4f);
    EXPECT_NEAR (MasterGainRamp::targetFor (-15.0f), 1.0f, 1e-6f);
    EXPECT_EQ (MasterGainRamp::targetFor (-115.0f), 0.0f);

    MasterGainRamp ramp;
    ramp.prepare (48000.0, maximumBlock);
    EXPECT_EQ (ramp.getRampLength(), 960);

    juce::AudioBuffer<float> buffer (2, 2048);

    // Settle at 0 dB, then step to -15 dB (unity): a linear ramp, no jump.
    buffer.clear();
    ramp.process (buffer, 2048, 0.0f);
    EXPECT_NEAR (ramp.getCurrentValue(), std::pow (10.0f, 0.75f), 1e-4f);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 2048);

    ramp.process (buffer, 2048, -15.0f);
    EXPECT_LT (buffer.getSample (0, 0), std::pow (10.0f, 0.75f));
    EXPECT_GT (buffer.getSample (0, 0), 5.0f);
    // Halfway through the 960-sample ramp the gain is the mean of 5.623 and 1, about 3.31.
    EXPECT_NEAR (buffer.getSample (0, 480), (std::pow (10.0f, 0.75f) + 1.0f) / 2.0f, 0.02f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 1000), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 2047), 1.0f);

    // A new preparation lands on the target at once.
    ramp.process (buffer, 16, 6.0f);
    // Sixteen samples leave the ramp far short of 6 dB, so prepare has to close the gap.
    ramp.prepare (44100.0, maximumBlock);
    EXPECT_EQ (ramp.getRampLength(), 882);
    EXPECT_FLOAT_EQ (ramp.getCurrentValue(), MasterGainRamp::targetFor (6.0f));
}
