#include "render/ModulatedDelayLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;

    ModulatedDelayLine makeLine (const SineTable& sine, int baseDelay, float excursion = 4.0f)
    {
        ModulatedDelayLine line;
        line.prepare ({ baseDelay, 0.25f, 1.0f, excursion, baseDelay * 4 + 40, 12345u }, rate, sine);
        return line;
    }
}

TEST (ModulatedDelayLine, DelayIsLimitedByTheRingAndNeverBelowOneSample)
{
    const SineTable sine;
    const auto line = makeLine (sine, 100); // ring of 440 samples

    struct Case
    {
        float sizeFactor, depth, expected;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, 100.0f },
        { 1000.0f, 1.0f, 440.0f - 4.0f - 4.0f }, // length - (int) (depth * excursion) - 4
        { 1000.0f, 5.0f, 440.0f - 20.0f - 4.0f },
        { 1000.0f, 1.3f, 440.0f - 5.0f - 4.0f }, // the modulation reach is truncated
        { 0.0f, 1.0f, 1.0f },
        { 0.001f, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (line.delayFor (c.sizeFactor, c.depth), c.expected) << c.sizeFactor << " " << c.depth;
}

TEST (ModulatedDelayLine, WithoutGainItIsAPureDelayAndWithGainAnAllPass)
{
    const SineTable sine;

    // Depth 0: no modulation, so an impulse comes back whole after the base delay.
    auto delay = makeLine (sine, 100);

    for (int n = 0; n < 300; ++n)
    {
        const float out = delay.process (n == 0 ? 1.0f : 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
        EXPECT_FLOAT_EQ (out, n == 100 ? 1.0f : 0.0f) << n;
    }

    // An all-pass keeps the energy of an impulse: sum of squares 1, first output -g.
    auto allPass = makeLine (sine, 37);
    double energy = 0.0;
    float first = 0.0f;

    for (int n = 0; n < 20000; ++n)
    {
        const float out = allPass.process (n == 0 ? 1.0f : 0.0f, 0.6f, 1.0f, 1.0f, 0.0f);
        first = n == 0 ? out : first;
        energy += (double) out * out;
    }

    EXPECT_FLOAT_EQ (first, -0.6f);
    EXPECT_NEAR (energy, 1.0, 1.0e-4);
}

TEST (ModulatedDelayLine, ModulationStaysInsideTheRingAndResetReplays)
{
    const SineTable sine;
    auto line = makeLine (sine, 3, 4.0f); // the smallest ring the pad builds at low rates

    std::vector<float> first;

    for (int n = 0; n < 5000; ++n)
    {
        const float out = line.process (std::sin ((float) n * 0.05f), 0.7f, 4.0f, 4.0f, 5.0f);
        ASSERT_TRUE (std::isfinite (out)) << n;
        first.push_back (out);
    }

    line.reset();

    for (int n = 0; n < 5000; ++n)
        ASSERT_EQ (line.process (std::sin ((float) n * 0.05f), 0.7f, 4.0f, 4.0f, 5.0f), first[(size_t) n]) << n;
}
