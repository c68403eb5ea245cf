#include "render/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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

TEST (FastMath, RoundGivesTheLibrarysResultBitForBit)
{
    // Halves either way, the floats either side of them, zeros of both signs, the last
    // fractional floats below 2^23, whole numbers beyond, infinities and NaN.
    std::vector<float> inputs { 0.0f, -0.0f, 0.49999997f, 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 8388607.5f, -8388607.5f,
                                8388608.0f, 1.0e20f, -1.0e20f, std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1.0e-40f, -1.0e-40f };

    for (float x = -300.0f; x <= 300.0f; x += 0.125f)
        for (const float y : { x, std::nextafter (x, -1000.0f), std::nextafter (x, 1000.0f) })
            inputs.push_back (y);

    for (const float x : inputs)
    {
        const float expected = std::round (x);
        const float got = FastMath::round (x);
        EXPECT_EQ (std::signbit (got), std::signbit (expected)) << x;
        EXPECT_TRUE (got == expected) << x << " gives " << got << ", not " << expected;
    }

    EXPECT_TRUE (std::isnan (FastMath::round (std::numeric_limits<float>::quiet_NaN())));
}

TEST (FastMath, TanhOnLanesGivesTheScalarResultInEveryLane)
{
    // The stages that shape several samples at once must give what the scalar shaper gives.
    using Quad = float __attribute__ ((vector_size (4 * sizeof (float))));
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> inputs { 0.0f, -0.0f, 7.9f, FastMath::tanhLimit, -FastMath::tanhLimit, 8.0f, -8.0f, 1.0e30f, inf, -inf, nan };

    for (float x = -12.0f; x <= 12.0f; x += 0.0137f)
        inputs.push_back (x);

    for (size_t i = 0; i + 4 <= inputs.size(); ++i)
    {
        const Quad lanes = FastMath::tanhLanes (Quad { inputs[i], inputs[i + 1], inputs[i + 2], inputs[i + 3] });

        for (int lane = 0; lane < 4; ++lane)
        {
            const float expected = FastMath::tanh (inputs[i + (size_t) lane]);
            EXPECT_TRUE (lanes[lane] == expected || (std::isnan (lanes[lane]) && std::isnan (expected))) << inputs[i + (size_t) lane];
        }
    }
}
