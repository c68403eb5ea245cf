/*
 * Strokes are sampled along a straight path and checked for exact values, so a change in the
 * number or order of random draws shows up here. The helpers at the top build a style from the
 * default pen and feed it to the sampler, whose samples carry a point, a half width and an alpha.
 * The dash test replays the draws with its own generator and must stay in step with the sampler.
 * The remaining tests pin the cache key format and how jitter profiles end for degenerate input.
 */
#include "ui/foundation/InkStroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    const InkStrokeStyle pen {};

    // The path lies on the x axis and its normal on the y axis, so a sample's point.y is sideways
    // offset and nothing else.
    std::vector<InkSample> line (int seed, const InkStrokeStyle& style, float length)
    {
        return sampleInkStroke (seed, style, length, [] (float t, juce::Point<float>& base, juce::Point<float>& normal) {
            base = { t, 0.0f };
            normal = { 0.0f, 1.0f };
        });
    }

    // Floats are compared exactly: equal input must repeat the same arithmetic bit for bit. Sizes
    // go first, so that b is not indexed past its end.
    bool same (const std::vector<InkSample>& a, const std::vector<InkSample>& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].point != b[i].point || a[i].halfWidth != b[i].halfWidth || a[i].alpha != b[i].alpha)
                return false;
        return true;
    }

    // Works on a copy, so the shared pen keeps its defaults between tests.
    InkStrokeStyle with (std::function<void (InkStrokeStyle&)> change)
    {
        auto style = pen;
        change (style);
        return style;
    }
}

TEST (InkStroke, SamplesDependOnSeedStyleAndLengthOnly)
{
    const auto a = line (7511, pen, 300.0f);
    // 300 units in steps of 3 give 100 intervals, and both ends are sampled.
    EXPECT_EQ (a.size(), 101u);
    EXPECT_TRUE (same (a, line (7511, pen, 300.0f)));

    const auto b = line (7512, pen, 300.0f);
    // Each comparison adds 0 or 1. Asking for more than 90 of 101 leaves room for samples that
    // agree by chance or at the ends.
    int differentOffsets = 0, differentWidths = 0, differentAlphas = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        differentOffsets += a[i].point.y != b[i].point.y;
        differentWidths += a[i].halfWidth != b[i].halfWidth;
        differentAlphas += a[i].alpha != b[i].alpha;
    }
    EXPECT_GT (differentOffsets, 90);
    EXPECT_GT (differentWidths, 90);
    EXPECT_GT (differentAlphas, 90);
}

TEST (InkStroke, EdgeCases)
{
    // A stroke of length 1: three samples, held at 0.45 of the opacity at least.
    const auto tiny = line (3, with ([] (auto& s) { s.opacity = 0.8f; }), 1.0f);
    // Stops the test here on a wrong count, since back() below needs a sample.
    ASSERT_EQ (tiny.size(), 3u);
    for (const auto& s : tiny)
        EXPECT_GE (s.alpha, 0.45f * 0.8f - 1.0e-6f);
    EXPECT_FLOAT_EQ (tiny.back().point.x, 1.0f);

    // Without texture no blot is made, so alpha is the opacity profile alone: with dryness 2 it
    // lies between 0.4 and 0.82.
    const auto dry = line (11, with ([] (auto& s) { s.textured = false; s.dryness = 2.0f; }), 200.0f);
    for (const auto& s : dry)
    {
        EXPECT_GE (s.alpha, 0.4f - 1.0e-6f);
        EXPECT_LE (s.alpha, 0.82f + 1.0e-6f);
    }

    // Breaks need texture: the flag alone spends no draw and changes nothing.
    EXPECT_TRUE (same (line (5, with ([] (auto& s) { s.textured = false; }), 200.0f),
                       line (5, with ([] (auto& s) { s.textured = false; s.breaks = false; }), 200.0f)));

    // A jitter profile of length 0 has one entry.
    juce::Random random (1);
    const auto profile = makeInkJitterProfile (random, 0.0f, 30.0f, 60.0f, -0.9f, 0.9f);
    EXPECT_EQ (profile.positions.size(), 1u);
    EXPECT_EQ (profile.values.size(), 1u);
}

TEST (InkStroke, DashesSampleEveryUnitFromTheDrawAfterTheBow)
{
    const auto style = with ([] (auto& s) { s.dashed = true; s.textured = false; });
    const int seed = 42;
    const float length = 80.0f;
    const auto samples = line (seed, style, length);
    ASSERT_EQ (samples.size(), 81u);

    // Without texture the dash phase is the draw right after the bow's.
    juce::Random random (seed);
    // These results are dropped: the calls only move the generator past the draws the sampler
    // makes first. Their order, length and step ranges must match the sampler's, or the phase
    // below comes from another draw.
    makeInkJitterProfile (random, length, 30.0f, 60.0f, -0.9f, 0.9f);
    makeInkJitterProfile (random, length, 40.0f, 80.0f, 0.78f, 1.22f);
    makeInkJitterProfile (random, length, 25.0f, 50.0f, 0.7f, 1.0f);
    random.nextFloat();
    // One dash and its gap span 6.5 units, so the phase starts the pattern anywhere within one
    // period.
    const auto phase = random.nextFloat() * 6.5f;

    int gaps = 0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto u = phase + static_cast<float> (i);
        const auto k = static_cast<int> (u / 6.5f);
        // The dash length is hashed from period and seed and spends no draw. It runs from 2.45 to
        // 4.55 units. With seed 42, period 0 gives 42 and a dash of about 2.54, period 1 gives 411
        // and about 3.29.
        const auto dash = 3.5f * (0.7f + 0.6f * static_cast<float> (((k * 433) ^ seed) & 1023) / 1023.0f);
        const auto inGap = u - 6.5f * static_cast<float> (k) >= dash;
        gaps += inGap;
        if (inGap)
        {
            EXPECT_EQ (samples[i].alpha, 0.0f) << i;
        }
    }
    // Keeps the loop from passing without having met a gap: 80 units hold about 12 periods, and a
    // gap of at least 1.95 units catches at least one sample.
    EXPECT_GT (gaps, 10);
}

TEST (InkStroke, CacheKeys)
{
    struct Case
    {
        int seed;
        InkStrokeStyle style;
        const char* key;
    };
    // The key holds the seed, the width in tenths, then opacity and dryness in hundredths, signs
    // kept. Flags follow only where they differ from the default pen, in a fixed order.
    const Case cases[] = {
        { 7511, pen, "7511|12|100|100" },
        { 7511, with ([] (auto& s) { s.dashed = true; }), "7511|12|100|100|d" },
        { 7511, with ([] (auto& s) { s.breaks = false; }), "7511|12|100|100|n" },
        { 7511, with ([] (auto& s) { s.textured = false; s.breaks = false; }), "7511|12|100|100|n|e" },
        { -5, with ([] (auto& s) { s.width = 2.0f; s.opacity = 0.5f; s.dryness = -0.7f; }), "-5|20|50|-70" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeInkCacheKey (c.seed, c.style), c.key);
}

TEST (InkStroke, ProfilesEndForEveryLengthAndStep)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float length, stepMin, stepMax;
        size_t entries;
    };
    // A length that is not finite leaves the single starting entry. Steps that are zero, negative
    // or NaN would not reach the length by adding them up, so the profile has to end after a
    // second entry instead of looping on.
    const Case cases[] = {
        { nan, 30.0f, 60.0f, 1 },
        { inf, 30.0f, 60.0f, 1 },
        { -inf, 30.0f, 60.0f, 1 },
        { 100.0f, inf, inf, 2 },       // dryness 0: 25 / 0
        { 100.0f, -25.0f, -50.0f, 2 }, // dryness −1
        { 100.0f, 0.0f, 0.0f, 2 },
        { 100.0f, nan, nan, 2 },
    };
    for (const auto& c : cases)
    {
        juce::Random random (9);
        const auto profile = makeInkJitterProfile (random, c.length, c.stepMin, c.stepMax, 0.0f, 1.0f);
        EXPECT_EQ (profile.positions.size(), c.entries) << c.length << " " << c.stepMin;
        EXPECT_EQ (profile.values.size(), c.entries);
    }

    // The same degenerate steps, reached through the sampler: the sample count stays that of a
    // normal pen and no NaN or infinity leaks into the drawing.
    for (float dryness : { 0.0f, -1.0f })
    {
        const auto samples = line (1, with ([dryness] (auto& s) { s.dryness = dryness; }), 300.0f);
        EXPECT_EQ (samples.size(), 101u);
        for (const auto& s : samples)
            EXPECT_TRUE (std::isfinite (s.alpha) && std::isfinite (s.halfWidth) && std::isfinite (s.point.y));
    }
}
