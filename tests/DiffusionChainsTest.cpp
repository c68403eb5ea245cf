#include "render/DiffusionChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
    /** The chains one line and one sample at a time, as separate `ModulatedDelayLine` objects. */
    struct LineByLine
    {
        LineByLine (const DiffusionChains& chains, double rate, const SineTable& sine)
        {
            for (int chain = 0; chain < 2; ++chain)
                for (int stage = 0; stage < DiffusionChains::stagesPerChain; ++stage)
                    lines[(size_t) chain][(size_t) stage].prepare (chains.setupOf (chain, stage), rate, sine);
        }

        float run (int chain, float x, float g, float sizeFactor, float rate, float depth, float& taps)
        {
            const std::array<float, 4> tapWeights { 0.15f, 0.25f, 0.35f, 0.45f };
            int line = 0;
            size_t tap = 0;

            for (int stage = 0; stage < DiffusionChains::stagesPerChain; ++stage)
            {
                const bool extra = stage == 13 || stage == 18;
                x = lines[(size_t) chain][(size_t) stage].process (x, extra ? 0.8f * g : g, sizeFactor, rate, depth);

                if (extra)
                    continue;

                if (line == 4 || line == 9 || line == 14 || line == 19)
                    taps += tapWeights[tap++] * x;

                ++line;
            }

            return x;
        }

        std::array<std::array<ModulatedDelayLine, DiffusionChains::stagesPerChain>, 2> lines;
    };

    struct Controls
    {
        float g, sizeFactor, rate, depth;
    };

    /** Sweeping controls: the size from its smallest to its largest, the depth up to its most. */
    Controls controlsAt (int n)
    {
        const float slow = 0.5f + 0.5f * std::sin ((float) n * 0.0007f);
        return { 0.93f * (0.6f + 0.4f * slow), 0.25f + 3.75f * slow * slow, 0.25f + 3.75f * (1.0f - slow),
                 1.0f + 4.0f * std::abs (std::sin ((float) n * 0.0003f)) };
    }
}

// The lanes read ahead and the one-sample-at-a-time lines give the same sound, sample for sample,
// with each chain's end fed back into its start as the pad does, at rates whose shortest lines
// let the chains read ahead anywhere from one sample to a full stretch.
TEST (DiffusionChains, MatchesTheLinesRunOneSampleAtATime)
{
    for (const double rate : { 44100.0, 48000.0, 8000.0, 3.0 })
    {
        const SineTable sine;
        auto chains = std::make_unique<DiffusionChains>();
        chains->prepare (rate, sine);
        LineByLine reference (*chains, rate, sine);

        float feedbackA = 0.0f, feedbackB = 0.0f, refFeedbackA = 0.0f, refFeedbackB = 0.0f;
        float worst = 0.0f;
        std::array<float, DiffusionChains::maxSpan> sizes {}, rates {}, depths {};
        const int total = 40000;
        int spans = 0, shortest = DiffusionChains::maxSpan;

        for (int start = 0; start < total;)
        {
            const int count = std::min (total - start, 37 + start % 28); // stretches of uneven length, 37 to 64
            float minSize = 1.0e9f, maxDepth = 0.0f;

            for (int k = 0; k < count; ++k)
            {
                const auto c = controlsAt (start + k);
                sizes[(size_t) k] = c.sizeFactor;
                rates[(size_t) k] = c.rate;
                depths[(size_t) k] = c.depth;
                minSize = std::min (minSize, c.sizeFactor);
                maxDepth = std::max (maxDepth, c.depth);
            }

            const int span = chains->readAheadSpan (minSize, maxDepth);
            shortest = std::min (shortest, span);
            ++spans;

            for (int done = 0; done < count;)
            {
                const int piece = std::min (span, count - done);
                chains->readAhead (sizes.data() + done, rates.data() + done, depths.data() + done, piece);

                for (int n = 0; n < piece; ++n)
                {
                    const int i = start + done + n;
                    const auto c = controlsAt (i);
                    const float input = 0.3f * std::sin ((float) i * 0.031f) * std::cos ((float) i * 0.0017f);

                    float left = input + feedbackA, right = -input + feedbackB, tapsLeft = 0.0f, tapsRight = 0.0f;
                    chains->runSample (n, c.g, left, right, tapsLeft, tapsRight);

                    float refTapsLeft = 0.0f, refTapsRight = 0.0f;
                    const float refLeft = reference.run (0, input + refFeedbackA, c.g, c.sizeFactor, c.rate, c.depth, refTapsLeft);
                    const float refRight = reference.run (1, -input + refFeedbackB, c.g, c.sizeFactor, c.rate, c.depth, refTapsRight);

                    worst = std::max ({ worst, std::abs (left - refLeft), std::abs (right - refRight),
                                        std::abs (tapsLeft - refTapsLeft), std::abs (tapsRight - refTapsRight) });
                    feedbackA = 0.6f * right;
                    feedbackB = 0.6f * left;
                    refFeedbackA = 0.6f * refRight;
                    refFeedbackB = 0.6f * refLeft;
                }

                chains->commit (piece);
                done += piece;
            }

            start += count;
        }

        EXPECT_LE (worst, 1.0e-6f) << rate; // below -120 dB
        EXPECT_GT (spans, 0);

        if (rate >= 44100.0)
            EXPECT_GT (shortest, 16) << rate; // reading ahead pays even with the shortest lines at full depth
        else
            EXPECT_EQ (shortest, 1) << rate;
    }
}

TEST (DiffusionChains, ReadAheadSpanStaysInItsRange)
{
    const SineTable sine;
    auto chains = std::make_unique<DiffusionChains>();
    chains->prepare (48000.0, sine);

    EXPECT_EQ (chains->readAheadSpan (1.0f, 1.0f), DiffusionChains::maxSpan);
    EXPECT_EQ (chains->readAheadSpan (0.0f, 5.0f), 1); // a delay of one sample reads the newest input
    EXPECT_EQ (chains->readAheadSpan (std::nanf (""), 1.0f), 1);
    EXPECT_EQ (chains->readAheadSpan (1.0f, std::numeric_limits<float>::infinity()), 1);

    // The shortest line at 48 kHz (an extra line of 181 samples) at the smallest size and the full depth.
    const int span = chains->readAheadSpan (0.25f, 5.0f);
    EXPECT_GE (span, 30);
    EXPECT_LE (span, (int) (181 * 0.25f) - 10);
}
