#include "render/GrainCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
    /** A cloud whose ring holds a rising ramp (value = ring index / 65536), one grain playing. */
    std::unique_ptr<GrainCloud> rampCloud (const InterpolationTable& table)
    {
        auto cloud = std::make_unique<GrainCloud>();
        cloud->prepare (48271u, table);
        cloud->setGrainCount (1);

        for (int i = 0; i < GrainCloud::ringSize; ++i)
            cloud->write ((float) i / (float) GrainCloud::ringSize);

        return cloud;
    }
}

TEST (GrainCloud, GrainsReadTheirSpanBackwardsAtThePitchRatio)
{
    const InterpolationTable table;

    for (const float ratio : { 1.0f, 2.0f })
    {
        auto cloud = rampCloud (table);
        // The first grain starts at 0 with phase 0 and plays 1024 samples from start + 1024 * ratio down.
        std::vector<float> out;

        for (int n = 0; n < 1024; ++n)
            out.push_back (cloud->process (ratio));

        // (Near the ends the window falls below the weight floor of 0.001 and the output with it.)
        for (int n = 20; n < 1000; ++n)
            ASSERT_LT (out[(size_t) n], out[(size_t) n - 1]) << "ratio " << ratio << " sample " << n;

        // The ramp falls by ratio ring samples per output sample, scaled by the taps' gain.
        const float slope = (out[100] - out[900]) / 800.0f * (float) GrainCloud::ringSize;
        EXPECT_NEAR (slope, ratio * 0.9385f, 0.02f * ratio) << ratio;
    }
}

TEST (GrainCloud, EveryCallIsFiniteWhateverTheGrainLength)
{
    const InterpolationTable table;

    for (const int length : { 0, 1, 128, 8192 })
    {
        auto cloud = std::make_unique<GrainCloud>();
        cloud->prepare (97523u, table);
        cloud->setNewGrainLength (length);
        EXPECT_GE (cloud->getNewGrainLength(), 1);

        for (int n = 0; n < 20000; ++n)
        {
            cloud->write (std::sin ((float) n * 0.01f));
            const float out = n % 3 == 0 ? (cloud->advance (0.5f), 0.0f) : cloud->process (n % 2 == 0 ? 2.0f : 0.01f);
            ASSERT_TRUE (std::isfinite (out)) << "length " << length << " sample " << n;
        }
    }
}

TEST (GrainCloud, GrainCountChoosesTheGrainsThatPlay)
{
    const InterpolationTable table;
    auto all = rampCloud (table), four = rampCloud (table), none = rampCloud (table);
    all->setGrainCount (8);
    four->setGrainCount (4);
    none->setGrainCount (0);

    bool differs = false;

    for (int n = 0; n < 4096; ++n)
    {
        const float a = all->process (1.0f), b = four->process (1.0f);
        differs = differs || std::abs (a - b) > 1.0e-6f;
        EXPECT_EQ (none->process (1.0f), 0.0f);
    }

    EXPECT_TRUE (differs);
}

namespace
{
    /** The cloud one grain at a time, with the library's cosine for the window. */
    class ReferenceCloud
    {
    public:
        ReferenceCloud (std::uint32_t seed, const InterpolationTable& t) : randomState (seed), table (t)
        {
            for (size_t k = 0; k < grains.size(); ++k)
                grains[k] = { 0.0, (float) k / 8.0f, 1024 };
        }

        void write (float x)
        {
            ring[(size_t) writeIndex] = x;
            writeIndex = (writeIndex + 1) & 0xffff;
        }

        float process (float pitchRatio, int count)
        {
            const float ratio = std::max (0.1f, pitchRatio), span = std::max (ratio, 1.0f);
            float sum = 0.0f, weight = 0.0f;

            for (int k = 0; k < count; ++k)
            {
                auto& g = grains[(size_t) k];
                const float window = (1.0f - std::cos (6.283185307179586f * g.phase)) * 0.5f;
                const double position = wrap ((double) ((float) g.length * ratio * (1.0f - g.phase)) + g.start);
                const auto whole = (int) position;
                const int q = std::min ((int) ((float) (position - whole) * 1024.0f), 1023);
                float sample = 0.0f;

                for (int j = 0; j < 8; ++j)
                    sample += ring[(size_t) ((whole - 3 + j) & 0xffff)] * table.taps (q)[j];

                step (g, span);
                sum += sample * window;
                weight += window;
            }

            return sum / std::max (0.001f, weight);
        }

        void advance (float pitchRatio, int count)
        {
            for (int k = 0; k < count; ++k)
                step (grains[(size_t) k], std::max (std::max (0.1f, pitchRatio), 1.0f));
        }

        int newLength = 1024;

    private:
        struct Grain
        {
            double start;
            float phase;
            int length;
        };

        static double wrap (double position)
        {
            const double cycles = position / 65536.0;
            const double wrapped = (cycles - std::trunc (cycles)) * 65536.0;
            return wrapped < 0.0 ? wrapped + 65536.0 : wrapped;
        }

        void step (Grain& g, float span)
        {
            g.phase += 1.0f / (float) g.length;

            if (g.phase < 1.0f)
                return;

            const float u1 = (float) ((randomState * 1664525u + 1013904223u) & 0x7fffffffu) * 4.656613e-10f;
            g.phase = g.phase - 1.0f + (u1 - 0.5f) * 0.1f;

            if (g.phase < 0.0f)
                g.phase += 1.0f;

            randomState = randomState * 389569705u + 1196435762u;
            g.length = newLength;
            const float u2 = (float) (randomState & 0x7fffffffu) * 4.656613e-10f;
            g.start = wrap ((double) writeIndex - (double) ((float) g.length * span) - (double) ((float) (g.length / 4) * u2) - 8.0);
        }

        std::vector<float> ring = std::vector<float> (65536, 0.0f);
        int writeIndex = 0;
        std::array<Grain, 8> grains {};
        std::uint32_t randomState;
        const InterpolationTable& table;
    };
}

// The grains side by side give the one-at-a-time cloud's sound within -100 dB (the window's
// polynomial and the library's cosine round apart; where the windows add up to little, the mean
// weighs that more): through grain restarts, changes of grain length, ratio and count, and
// stretches where the cloud only advances.
TEST (GrainCloud, MatchesTheCloudRunOneGrainAtATime)
{
    const InterpolationTable table;

    for (const int count : { 8, 4 })
    {
        auto cloud = std::make_unique<GrainCloud>();
        cloud->prepare (63197u, table);
        cloud->setGrainCount (count);
        auto reference = std::make_unique<ReferenceCloud> (63197u, table);
        float worst = 0.0f;

        for (int n = 0; n < 200000; ++n)
        {
            const float x = 0.5f * std::sin ((float) n * 0.013f) + 0.3f * std::sin ((float) n * 0.21f);
            cloud->write (x);
            reference->write (x);

            if (n % 20000 == 0)
            {
                const int length = 128 << (n / 20000 % 7); // 128 .. 8192
                cloud->setNewGrainLength (length);
                reference->newLength = length;
            }

            const float ratio = (n / 30000 % 2 == 0 ? 2.0f : 0.5f) * (1.0f + 0.002f * std::sin ((float) n * 1.0e-4f));

            if (n / 5000 % 7 == 3)
            {
                cloud->advance (ratio);
                reference->advance (ratio, count);
            }
            else
            {
                worst = std::max (worst, std::abs (cloud->process (ratio) - reference->process (ratio, count)));
            }
        }

        EXPECT_LE (worst, 1.0e-5f) << count;
    }
}

// The window's cosine against the library's, over every phase a grain can have (up to a little
// past 1 after a jittered restart): within a float's rounding or two, far below -100 dB.
TEST (GrainCloud, WindowMatchesTheLibraryCosine)
{
    float worst = 0.0f;

    for (int i = 0; i <= 1100000; ++i)
    {
        const float phase = (float) i * 1.0e-6f;
        const float exact = (1.0f - std::cos (6.283185307179586f * phase)) * 0.5f;
        worst = std::max (worst, std::abs (GrainCloud::window (phase) - exact));
    }

    EXPECT_LE (worst, 2.0e-7f);
}

// A planned stretch sounds sample for sample as process() and advance() do, bit for bit: with
// grains that restart inside the stretch (their starts follow the writes made so far), stretches
// of every length, stretches that only advance, and a change of the grain count between them.
TEST (GrainCloud, PlannedStretchesMatchTheSampleBySampleCloud)
{
    const InterpolationTable table;
    auto planned = std::make_unique<GrainCloud>(), direct = std::make_unique<GrainCloud>();

    for (auto* cloud : { planned.get(), direct.get() })
    {
        cloud->prepare (7919u, table);
        cloud->setNewGrainLength (96); // restarts every few stretches
    }

    std::array<float, GrainCloud::maxPlan> ratios {};
    int n = 0, mismatches = 0, compared = 0;

    for (int stretch = 0; stretch < 400; ++stretch)
    {
        const int length = 1 + (stretch * 37) % GrainCloud::maxPlan;
        const bool reads = stretch % 5 != 2;

        if (stretch % 50 == 25)
            for (auto* cloud : { planned.get(), direct.get() })
                cloud->setGrainCount (stretch % 100 == 25 ? 3 : 8);

        for (int j = 0; j < length; ++j)
            ratios[(size_t) j] = (stretch % 2 == 0 ? 2.0f : 0.5f) * (1.0f + 0.01f * std::sin ((float) (n + j) * 0.003f));

        planned->plan (ratios.data(), length, reads);

        for (int j = 0; j < length; ++j, ++n)
        {
            const float x = 0.6f * std::sin ((float) n * 0.05f) + 0.2f * std::sin ((float) n * 0.7f);
            planned->write (x);
            direct->write (x);

            if (reads)
            {
                ++compared;
                mismatches += planned->processPlanned (j) == direct->process (ratios[(size_t) j]) ? 0 : 1;
            }
            else
            {
                direct->advance (ratios[(size_t) j]);
            }
        }
    }

    EXPECT_GT (compared, 10000);
    EXPECT_EQ (mismatches, 0);
}
