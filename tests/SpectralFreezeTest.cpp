#include "render/SpectralFreeze.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = 6.283185307179586;

    float sine (double hz, int n, float amplitude = 0.5f)
    {
        return amplitude * (float) std::sin (twoPi * hz * n / rate);
    }

    double powerAt (const std::vector<float>& x, size_t from, size_t count, double hz)
    {
        return TestSupport::tonePower (x.data() + from, count, hz, rate);
    }

    std::unique_ptr<SpectralFreeze> preparedFreeze()
    {
        auto freeze = std::make_unique<SpectralFreeze>();
        freeze->prepare();
        return freeze;
    }
}

TEST (SpectralFreeze, WithoutFreezeASteadySineReturnsAtUnityAfterTheFrameLength)
{
    auto freeze = preparedFreeze();
    const int total = 24000;
    std::vector<float> in, out;

    for (int n = 0; n < total; ++n)
    {
        in.push_back (sine (997.0, n));
        out.push_back (freeze->process (in.back(), false));
    }

    // Silent up to the transform's rounding.
    for (int n = 0; n < SpectralFreeze::frameSize; ++n)
        ASSERT_NEAR (out[(size_t) n], 0.0f, 1.0e-5f) << n;

    // The lag: the shift that best lines the output up with the input, measured.
    int bestLag = 0;
    double bestError = 1.0e30;

    for (int lag = 2000; lag <= 2100; ++lag)
    {
        double error = 0.0;

        for (int n = 8000; n < 20000; ++n)
            error += std::pow ((double) out[(size_t) n] - in[(size_t) (n - lag)], 2.0);

        if (error < bestError)
        {
            bestError = error;
            bestLag = lag;
        }
    }

    EXPECT_NEAR (bestLag, 2048, 1);

    double inPower = 0.0, outPower = 0.0;

    for (int n = 8000; n < 20000; ++n)
    {
        inPower += (double) in[(size_t) (n - bestLag)] * in[(size_t) (n - bestLag)];
        outPower += (double) out[(size_t) n] * out[(size_t) n];
    }

    EXPECT_NEAR (10.0 * std::log10 (outPower / inPower), 0.0, 0.1);
}

TEST (SpectralFreeze, AFrozenSpectrumHoldsWhileTheInputChanges)
{
    auto freeze = preparedFreeze();
    std::vector<float> out;
    const int hop = SpectralFreeze::hopSize;

    // 40 hops of 440 Hz with the freeze on: the crossfade passes 0.95 and the capture stops.
    for (int n = 0; n < 40 * hop; ++n)
        out.push_back (freeze->process (sine (440.0, n), true));

    EXPECT_GT (freeze->getCrossfade(), 0.95f);

    // The input turns to 1500 Hz: the output keeps sounding 440 Hz.
    for (int n = 40 * hop; n < 80 * hop; ++n)
        out.push_back (freeze->process (sine (1500.0, n), true));

    const size_t late = 70 * (size_t) hop, length = 8 * (size_t) hop;
    const double held = powerAt (out, late, length, 440.0), incoming = powerAt (out, late, length, 1500.0);
    EXPECT_GT (held, 0.01);
    EXPECT_GT (held, 100.0 * incoming);
}

TEST (SpectralFreeze, ResetSilencesTheRings)
{
    auto freeze = preparedFreeze();

    for (int n = 0; n < 10000; ++n)
        freeze->process (sine (300.0, n), n > 5000);

    freeze->reset();
    EXPECT_EQ (freeze->getCrossfade(), 0.0f);

    for (int n = 0; n < SpectralFreeze::frameSize; ++n)
        ASSERT_NEAR (freeze->process (sine (300.0, n), false), 0.0f, 1.0e-5f) << n;
}
