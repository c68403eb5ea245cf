/*
 * Feeds SpectralFreeze one sample at a time and checks its delay, its gain, its hold and its
 * reset. The last test runs it beside a plain reference that cuts the input into overlapping
 * windowed frames, splits each bin into a magnitude and a phase advance, blends these with the
 * captured ones and adds the result back into the output. Both carry state from sample to sample,
 * so they must get the same input and the same freeze flag at every step.
 */
#include "render/SpectralFreeze.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double twoPi = 6.283185307179586;

    float sine (double hz, int n, float amplitude = 0.5f)
    {
        return amplitude * (float) std::sin (twoPi * hz * n / rate);
    }

    // The caller keeps from + count within x; nothing here checks it.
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
    // Larger than any error these signals can reach, so the first lag tried always replaces it.
    double bestError = 1.0e30;

    // A 997 Hz sine repeats every 48.14 samples, so lags 2000 and 2096 miss a whole period from
    // 2048 by about 0.14 sample and fit slightly worse. At 1000 Hz the period would be exactly 48
    // and all three would tie.
    for (int lag = 2000; lag <= 2100; ++lag)
    {
        double error = 0.0;

        // Starting at 8000 leaves the silent start out of the sum and keeps n - lag well inside
        // the input.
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

    // The powers are compared at the measured lag; 0.1 dB allows about 2.3 percent of difference
    // in power.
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

    // The hold below depends on this: were the capture still running, it would take up the 1500 Hz
    // tone.
    EXPECT_GT (freeze->getCrossfade(), 0.95f);

    // The input turns to 1500 Hz: the output keeps sounding 440 Hz.
    for (int n = 40 * hop; n < 80 * hop; ++n)
        out.push_back (freeze->process (sine (1500.0, n), true));

    // Hops 70 to 77, thirty hops after the input changed, so the frames with the old tone have
    // left the input side and only the held spectrum can supply 440 Hz.
    const size_t late = 70 * (size_t) hop, length = 8 * (size_t) hop;
    const double held = powerAt (out, late, length, 440.0), incoming = powerAt (out, late, length, 1500.0);
    EXPECT_GT (held, 0.01);
    EXPECT_GT (held, 100.0 * incoming);
}

TEST (SpectralFreeze, ResetSilencesTheRings)
{
    auto freeze = preparedFreeze();

    // The freeze comes on halfway, so the reset has both a raised crossfade and sounding buffers
    // to clear.
    for (int n = 0; n < 10000; ++n)
        freeze->process (sine (300.0, n), n > 5000);

    freeze->reset();
    EXPECT_EQ (freeze->getCrossfade(), 0.0f);

    // A reset freeze must be as silent for one frame length as a new one; sound left over from
    // before would show here.
    for (int n = 0; n < SpectralFreeze::frameSize; ++n)
        ASSERT_NEAR (freeze->process (sine (300.0, n), false), 0.0f, 1.0e-5f) << n;
}

namespace
{
    /** The freeze as it reads on paper: the library's real-only transforms of the whole frame. */
    class ReferenceFreeze
    {
    public:
        float process (float x, bool freeze)
        {
            input.push_back (x);
            // The output is taken before a frame may run, so what a frame adds is heard from the
            // next sample on. The frame's oldest input sample lands there, which makes the delay
            // exactly one frame size.
            const float out = output[(size_t) read];
            output[(size_t) read++] = 0.0f;

            if (++counter == SpectralFreeze::hopSize)
            {
                counter = 0;
                frame (freeze);
            }

            return out;
        }

    private:
        void frame (bool freeze)
        {
            constexpr int size = SpectralFreeze::frameSize;
            constexpr float pi = 3.14159265358979323846f, turn = 2.0f * pi;
            // Brings a phase into 0 up to one turn, negative ones too: −1 becomes about 5.283,
            // where a plain remainder would stay negative.
            const auto wrap = [=] (float phase) { return phase - turn * std::floor (phase / turn); };
            // Divided by size, not size − 1: the window is periodic, which lets overlapping frames
            // add up evenly.
            const auto window = [=] (int i) { return 0.5f * (1.0f - std::cos (turn * (float) i / (float) size)); };
            // Twice the frame, because the transform works in place and leaves pairs of real and
            // imaginary parts.
            std::vector<float> work (2 * size, 0.0f);

            for (int i = 0; i < size; ++i)
            {
                // The newest sample falls on the last place of the frame. Until a whole frame has
                // come in, the index is negative for the early places and zeros stand there.
                const auto at = (int) input.size() - size + i;
                work[(size_t) i] = (at >= 0 ? input[(size_t) at] : 0.0f) * window (i);
            }

            fft.performRealOnlyForwardTransform (work.data(), true);
            // Each frame closes 8 percent of the gap, so n frozen frames from 0 reach 1 − 0.92^n:
            // about 0.946 after 35 and 0.9503 after 36, where the capture ends.
            crossfade += ((freeze ? 1.0f : 0.0f) - crossfade) * 0.08f;
            const bool capture = freeze && crossfade < 0.95f;

            for (size_t k = 0; k < (size_t) SpectralFreeze::numBins; ++k)
            {
                const float magnitude = std::sqrt (work[2 * k] * work[2 * k] + work[2 * k + 1] * work[2 * k + 1]);
                const float phase = std::atan2 (work[2 * k + 1], work[2 * k]);
                const float expected = (float) k * turn * (float) SpectralFreeze::hopSize / (float) size;
                // The deviation from the bin's expected advance is folded into −π up to π before
                // the expected part is added back. A deviation of 7 becomes about 0.717, the same
                // angle less one turn.
                const float advance = wrap (phase - previous[k] - expected + pi) - pi + expected;
                previous[k] = phase;

                // Each capturing frame overwrites the last. After the release the captured values
                // stay, since the falling crossfade still mixes them in.
                if (capture)
                {
                    frozenMagnitude[k] = magnitude;
                    frozenAdvance[k] = advance;
                }

                const float m = magnitude * (1.0f - crossfade) + frozenMagnitude[k] * crossfade;
                const float a = advance * (1.0f - crossfade) + frozenAdvance[k] * crossfade;
                // Summing advances keeps a held bin turning instead of repeating one frame. With
                // the crossfade at 0 the sum equals the measured phase, give or take whole turns,
                // so the input passes unchanged.
                accumulated[k] = wrap (accumulated[k] + a);
                work[2 * k] = std::cos (accumulated[k]) * m;
                work[2 * k + 1] = std::sin (accumulated[k]) * m;
            }

            fft.performRealOnlyInverseTransform (work.data());
            // The output grows with each frame, and the new part must be zero because the loop
            // below adds to it.
            output.resize ((size_t) read + size, 0.0f);

            // The window is applied a second time here. Its squares, laid a quarter of a frame
            // apart, add up to 1.5, and 0.6666667 brings that back to 1.
            for (int i = 0; i < size; ++i)
                output[(size_t) (read + i)] += work[(size_t) i] * window (i) * 0.6666667f;
        }

        juce::dsp::FFT fft { SpectralFreeze::order };
        std::vector<float> input, output = std::vector<float> (SpectralFreeze::ringSize, 0.0f);
        int read = 0, counter = 0;
        float crossfade = 0.0f;
        std::array<float, SpectralFreeze::numBins> previous {}, accumulated {}, frozenMagnitude {}, frozenAdvance {};
    };
}

// The freeze transforms a frame through a complex transform of half its size; it stays within
// -90 dB of the whole frame's real-only transforms, through a freeze, its hold and its release.
TEST (SpectralFreeze, MatchesTheWholeFramesTransformWithinMinus90Decibels)
{
    auto freeze = preparedFreeze();
    ReferenceFreeze reference;
    // A fixed seed, so each run gets the same noise.
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
    float worst = 0.0f, loudest = 0.0f;
    const int hop = SpectralFreeze::hopSize;

    for (int n = 0; n < 120 * hop; ++n)
    {
        const float x = sine (220.0, n, 0.3f) + sine (3150.0, n, 0.2f) + noise (generator);
        // Fifty frozen hops pass the 36 that end the capture and leave some for the hold; the
        // forty after them bring the crossfade down to a few percent.
        const bool frozen = n >= 30 * hop && n < 80 * hop;
        const float fromFreeze = freeze->process (x, frozen), fromReference = reference.process (x, frozen);
        worst = std::max (worst, std::abs (fromFreeze - fromReference));
        loudest = std::max (loudest, std::abs (fromReference));
    }

    // Two silent outputs would agree perfectly, so the reference must have sounded.
    EXPECT_GT (loudest, 0.3f);
    // The bound is on the difference itself, about 0.00003 in amplitude. The floor keeps the
    // logarithm away from zero when the outputs are identical.
    EXPECT_LT (20.0 * std::log10 (std::max (worst, 1.0e-30f)), -90.0) << worst;
}
