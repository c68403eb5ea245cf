#include "render/OutputLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace
{
    constexpr int maximumBlock = 512;
}

TEST (OutputLimiter, LimiterDelayLengthFollowsTheRate)
{
    const std::pair<double, int> cases[] { { 22050.0, 128 }, { 44100.0, 128 }, { 48000.0, 139 }, { 96000.0, 279 }, { 0.0, 128 } };

    for (const auto& [rate, length] : cases)
    {
        EXPECT_EQ (OutputLimiter::delayLengthFor (rate), length) << rate;

        OutputLimiter limiter;
        limiter.prepare (rate, maximumBlock);
        EXPECT_EQ (limiter.getDelayLength(), length) << rate;
        EXPECT_FLOAT_EQ (limiter.getGain(), 1.0f);
    }
}

TEST (OutputLimiter, LimiterHoldsALoudSineUnderTheCeilingAfterItsDelay)
{
    constexpr double rate = 44100.0;
    OutputLimiter limiter;
    limiter.prepare (rate, maximumBlock);
    const int delay = limiter.getDelayLength();

    juce::AudioBuffer<float> buffer (2, 8820);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float x = 2.0f * std::sin (2.0f * juce::MathConstants<float>::pi * 100.0f * (float) i / (float) rate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, -x);
    }

    const juce::AudioBuffer<float> input (buffer);
    limiter.process (buffer, buffer.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
    {
        // The first `delay` samples are the empty delay line.
        EXPECT_EQ (buffer.getMagnitude (ch, 0, delay), 0.0f);
        // Nothing ever leaves above full scale.
        EXPECT_LE (buffer.getMagnitude (ch, 0, buffer.getNumSamples()), 1.0f);
        // After the 1 ms attack has settled the peaks sit about at the ceiling: the gain follows
        // the undelayed input, so it lags the delayed peak slightly and the clamp takes the rest.
        EXPECT_GT (buffer.getMagnitude (ch, 4410, 4410), 0.9f);
        EXPECT_LT (buffer.getMagnitude (ch, 4410, 4410), 1.0f);
    }

    // The clamp's count is exactly the samples it held at full scale.
    int atFullScale = 0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            atFullScale += std::abs (buffer.getSample (ch, i)) == 1.0f ? 1 : 0;

    EXPECT_GT (atFullScale, 0);
    EXPECT_EQ (limiter.getClampedSamples(), atFullScale);

    // The output is the input delayed and scaled: same sign, same zero crossings.
    for (int i = 2000; i < 4000; ++i)
    {
        const float in = input.getSample (0, i - delay), out = buffer.getSample (0, i);
        EXPECT_TRUE ((in >= 0) == (out >= 0) || std::abs (in) < 1e-3f) << i;
    }

    // Quiet material passes untouched (only delayed).
    OutputLimiter quiet;
    quiet.prepare (rate, maximumBlock);
    juce::AudioBuffer<float> soft (1, 512);
    for (int i = 0; i < 512; ++i)
        soft.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f));
    const juce::AudioBuffer<float> softIn (soft);
    quiet.process (soft, 512);

    for (int i = delay; i < 512; ++i)
        EXPECT_FLOAT_EQ (soft.getSample (0, i), softIn.getSample (0, i - delay));
}

TEST (OutputLimiter, NonFiniteSamplesBecomeSilenceBeforeTheLimiter)
{
    juce::AudioBuffer<float> buffer (2, 300);
    buffer.clear();
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 4, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 5, -std::numeric_limits<float>::infinity());
    buffer.setSample (0, 6, 0.25f);

    // Counted per block and in total, until the next preparation.
    OutputLimiter limiter;
    limiter.prepare (44100.0, maximumBlock);
    auto again = buffer;
    limiter.removeNonFiniteCounting (again, again.getNumSamples());
    EXPECT_EQ (limiter.getBlockNonFiniteSamples(), 3);
    limiter.removeNonFiniteCounting (again, again.getNumSamples());
    EXPECT_EQ (limiter.getBlockNonFiniteSamples(), 0);
    EXPECT_EQ (limiter.getNonFiniteSamples(), 3);

    EXPECT_EQ (OutputLimiter::removeNonFinite (buffer, buffer.getNumSamples()), 3);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 4), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 5), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 6), 0.25f);

    // The limiter's gain was not disturbed by them.
    limiter.prepare (44100.0, maximumBlock);
    EXPECT_EQ (limiter.getNonFiniteSamples(), 0);
    limiter.process (buffer, buffer.getNumSamples());
    EXPECT_FLOAT_EQ (limiter.getGain(), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 6 + limiter.getDelayLength()), 0.25f);
}
