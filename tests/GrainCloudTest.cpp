#include "render/GrainCloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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
