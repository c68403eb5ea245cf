/*
 * Checks the filter's coefficients at 44.1 kHz against a fixed table, then runs noise through it
 * to compare the RMS level at two sample rates. Each filter is prepared with its rate before it is
 * read or run.
 */
#include "render/PinkNoiseFilter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>

TEST (PinkNoiseFilter, PinkNoiseFilterGivesKelletsCoefficientsAt44100)
{
    PinkNoiseFilter filter;
    filter.prepare (44100.0);

    const float poles[] { 0.99886f, 0.99332f, 0.96900f, 0.86650f, 0.55000f };
    const float gains[] { 0.0555179f, 0.0750759f, 0.1538520f, 0.3104856f, 0.5329522f };

    for (int i = 0; i < PinkNoiseFilter::numPoles; ++i)
    {
        EXPECT_NEAR (filter.getPole (i), poles[i], 2e-4f) << i;
        // The tolerance is relative, 0.2 % of each gain, because the gains differ about tenfold.
        EXPECT_NEAR (filter.getInputGain (i), gains[i], 2e-3f * gains[i]) << i;
    }

    EXPECT_FLOAT_EQ (filter.getScale(), 1.0f);

    // Rates below 8 kHz are treated as 8 kHz.
    PinkNoiseFilter low, floor;
    low.prepare (1000.0);
    floor.prepare (8000.0);
    EXPECT_FLOAT_EQ (low.getPole (0), floor.getPole (0));
    EXPECT_FLOAT_EQ (low.getScale(), floor.getScale());
}

TEST (PinkNoiseFilter, PinkNoiseKeepsItsLoudnessAcrossRates)
{
    const auto loudness = [] (double rate) {
        PinkNoiseFilter filter;
        filter.prepare (rate);
        // The fixed seed makes every run repeatable.
        juce::Random random (7);
        double sum = 0.0;
        const int n = (int) rate * 4;

        for (int i = 0; i < n; ++i)
        {
            // Maps [0, 1) to [-1, 1), so the noise is centred on zero.
            const float y = filter.process (2.0f * random.nextFloat() - 1.0f);
            sum += (double) y * y;
        }

        return std::sqrt (sum / n);
    };

    const double at44 = loudness (44100.0);
    // A silent filter fails here, before its level becomes the divisor below.
    EXPECT_GT (at44, 0.01);
    EXPECT_NEAR (loudness (96000.0) / at44, 1.0, 0.15);
}
