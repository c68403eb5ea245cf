#include "render/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (FastMath, TanhStaysWithinAHundredDecibelsOfTheExactFunction)
{
    // What each stage hands the shaper: the saturation up to ten times an oversampled peak of a few
    // units, the warmth its drive (up to thousands) times the signal, the delay's feedback, the
    // tape's and the nostalgia stage's drives a few times the signal. The error is measured
    // against the exact function in double precision, from the same single-precision input.
    struct Range
    {
        const char* user;
        double low, high, step;
    };

    constexpr Range ranges[] = {
        { "near zero", -0.01, 0.01, 1.0e-7 },
        { "the delay's feedback", -4.0, 4.0, 2.0e-5 },
        { "the tape's and the nostalgia stage's drives", -12.0, 12.0, 5.0e-5 },
        { "the saturation's shaper", -60.0, 60.0, 2.0e-4 },
        { "the warmth's drive", -1.0e5, 1.0e5, 0.37 },
    };
    constexpr double limit = 1.0e-5; // -100 dB below full scale (the tangent's bound, 1)

    for (const auto& range : ranges)
    {
        double worst = 0.0, worstAt = 0.0;

        for (double x = range.low; x <= range.high; x += range.step)
        {
            const float input = (float) x;
            const double error = std::abs ((double) FastMath::tanh (input) - std::tanh ((double) input));

            if (error > worst)
                worst = error, worstAt = input;
        }

        EXPECT_LT (worst, limit) << range.user << ": " << worst << " at " << worstAt;
    }
}

TEST (FastMath, TanhKeepsTheShapeOfTheExactFunction)
{
    // Odd, bounded by 1, exact at 0 and in the limits, and NaN through.
    constexpr float inf = std::numeric_limits<float>::infinity();

    for (const float x : { 1.0e-30f, 0.001f, 0.5f, 1.0f, 3.0f, 7.9f, 8.0f, 100.0f, 3.0e38f })
    {
        EXPECT_EQ (FastMath::tanh (-x), -FastMath::tanh (x)) << x;
        EXPECT_LE (FastMath::tanh (x), 1.0f) << x;
        EXPECT_GT (FastMath::tanh (x), 0.0f) << x;
    }

    EXPECT_EQ (FastMath::tanh (0.0f), 0.0f);
    EXPECT_EQ (FastMath::tanh (inf), 1.0f);
    EXPECT_EQ (FastMath::tanh (-inf), -1.0f);
    EXPECT_NEAR (FastMath::tanh (1.0e-30f), 1.0e-30f, 1.0e-36f);
    EXPECT_TRUE (std::isnan (FastMath::tanh (std::numeric_limits<float>::quiet_NaN())));
}

TEST (FastMath, SineStaysWithinAHundredDecibelsOfTheExactFunction)
{
    // The oscillators' phases: the chorus's, the tape's and the hiss's in turns (0..1, tried over
    // three turns either way), the delay's in radians (0..2 pi, tried over a turn either way).
    // The error is measured against the exact sine in double precision of the same input.
    double worstTurns = 0.0, worstRadians = 0.0;

    for (double t = -3.0; t <= 3.0; t += 1.3e-6)
    {
        const float input = (float) t;
        worstTurns = std::max (worstTurns, std::abs ((double) FastMath::sinTurns (input) - std::sin (2.0 * M_PI * input)));
    }

    for (double x = -2.0 * M_PI; x <= 2.0 * M_PI; x += 3.1e-6)
    {
        const float input = (float) x;
        worstRadians = std::max (worstRadians, std::abs ((double) FastMath::sin (input) - std::sin ((double) input)));
    }

    EXPECT_LT (worstTurns, 2.0e-7);
    EXPECT_LT (worstRadians, 1.0e-6);

    // Exact where the sine is 0 or 1, and odd.
    for (const float t : { 0.0f, 0.5f, 1.0f, -1.0f })
        EXPECT_NEAR (FastMath::sinTurns (t), 0.0f, 1.0e-7f) << t;

    EXPECT_NEAR (FastMath::sinTurns (0.25f), 1.0f, 1.0e-7f);
    EXPECT_NEAR (FastMath::sinTurns (0.75f), -1.0f, 1.0e-7f);

    for (const float t : { 0.01f, 0.2f, 0.37f, 0.49f })
        EXPECT_EQ (FastMath::sinTurns (-t), -FastMath::sinTurns (t)) << t;
}

TEST (FastMath, LogarithmAndPowerOfTwoStayWithinAHundredDecibelsOfTheExactFunctions)
{
    // The compressor's detector levels (mean squares from 1e-12 up) and its gains' powers (down to
    // -100 dB), and far beyond: the logarithm relative to the larger of 1 and its value, the power
    // relative to its value.
    double worstLog = 0.0, worstPower = 0.0;

    for (double x = 1.0e-30; x < 1.0e30; x *= 1.00001)
    {
        const auto input = (float) x;
        const double exact = std::log2 ((double) input);
        worstLog = std::max (worstLog, std::abs ((double) FastMath::log2 (input) - exact) / std::max (1.0, std::abs (exact)));
    }

    for (double x = -125.9; x <= 125.0; x += 3.7e-5)
    {
        const auto input = (float) x;
        const double exact = std::exp2 ((double) input);
        worstPower = std::max (worstPower, std::abs ((double) FastMath::exp2 (input) - exact) / exact);
    }

    EXPECT_LT (worstLog, 2.0e-7);
    EXPECT_LT (worstPower, 2.0e-7);
    EXPECT_EQ (FastMath::log2 (1.0f), 0.0f);
    EXPECT_EQ (FastMath::log2 (0.25f), -2.0f);
    EXPECT_EQ (FastMath::exp2 (0.0f), 1.0f);
    EXPECT_EQ (FastMath::exp2 (-3.0f), 0.125f);
    EXPECT_EQ (FastMath::exp2 (-200.0f), 0.0f);
    EXPECT_EQ (FastMath::exp2 (std::numeric_limits<float>::quiet_NaN()), 0.0f);
}
