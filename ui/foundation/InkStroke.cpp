/*
 * Turns a seed, a style and a length into the points, widths and alphas of a pen-like line. One
 * random generator, seeded once per stroke, feeds the wandering profiles for offset, width and
 * opacity and then the patches and breaks, so equal inputs give equal strokes. The sampler walks
 * the length in even steps, combines all of these at each distance and asks the caller's geometry
 * where that distance lies.
 */
#include "InkStroke.h"

#include <cmath>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    float draw (juce::Random& random)
    {
        return random.nextFloat();
    }

    std::vector<InkBlot> makeBlots (juce::Random& random, const InkStrokeStyle& style, float length)
    {
        std::vector<InkBlot> blots;
        if (! style.textured)
            return blots;

        // The whole part of x is the certain number of patches and its fraction the chance of one
        // more: length 330 at dryness 1 gives 1.5, so one patch and, half the time, a second.
        const auto x = length / 220.0f * style.dryness;
        if (x > 0.0f)
        {
            auto count = static_cast<int> (std::min (x, 1.0e6f));
            if (x - static_cast<float> (count) > draw (random))
                ++count;

            for (int i = 0; i < count; ++i)
            {
                const auto centre = draw (random) * length;
                const auto radius = 4.0f + 6.0f * draw (random);
                const auto alphaTarget = 0.4f + 0.1f * draw (random);
                blots.push_back ({ centre, radius, alphaTarget, 1.0f });
            }
        }

        // At dryness 1 a stroke must be longer than 140 and then has a 35% chance of one break. At
        // dryness 3 about 47 is enough, the chance is 95%, and half of those strokes get two.
        if (style.breaks && length > 140.0f / style.dryness)
        {
            int count = 0;
            if (draw (random) < std::min (0.95f, 0.35f * style.dryness))
                count = (style.dryness > 2.0f && draw (random) < 0.5f) ? 2 : 1;

            for (int i = 0; i < count; ++i)
            {
                const auto centre = (0.15f + 0.7f * draw (random)) * length;
                const auto radius = 1.5f + 1.5f * draw (random);
                blots.push_back ({ centre, radius, 0.12f, 0.5f });
            }
        }
        return blots;
    }
}

float InkJitterProfile::valueAt (float t) const
{
    if (values.empty())
        return 0.0f;
    if (values.size() == 1 || t <= positions.front())
        return values.front();
    if (t >= positions.back())
        return values.back();

    // The early returns leave t strictly inside the range, so k is at least 1 and k - 1 is valid.
    // Between positions 0 and 40 with values 0.8 and 1.2, t = 10 gives f = 0.25, s = 0.146 and a
    // result of about 0.86.
    const auto k = static_cast<size_t> (std::lower_bound (positions.begin(), positions.end(), t) - positions.begin());
    const auto f = (t - positions[k - 1]) / std::max (positions[k] - positions[k - 1], 0.001f);
    const auto s = 0.5f - 0.5f * std::cos (pi * f);
    return values[k - 1] + (values[k] - values[k - 1]) * s;
}

InkJitterProfile makeInkJitterProfile (juce::Random& random, float length, float stepMin, float stepMax,
                                       float valueMin, float valueMax)
{
    InkJitterProfile profile;
    float pos = 0.0f;
    for (;;)
    {
        profile.positions.push_back (pos);
        profile.values.push_back (valueMin + draw (random) * (valueMax - valueMin));
        if (! std::isfinite (length) || ! (pos < length))
            break;

        // The last step is cut to end exactly at the length: with length 100 and steps of 45 the
        // positions are 0, 45, 90 and 100.
        const auto step = stepMin + draw (random) * (stepMax - stepMin);
        pos = (std::isfinite (step) && step > 0.0f) ? std::min (length, pos + step) : length;
    }
    return profile;
}

juce::String makeInkCacheKey (int seed, const InkStrokeStyle& style)
{
    juce::String key;
    // Rounding makes close styles share a key: widths 1.2 and 1.24 both give 12.
    key << seed << "|" << juce::roundToInt (style.width * 10.0f) << "|" << juce::roundToInt (style.opacity * 100.0f)
        << "|" << juce::roundToInt (style.dryness * 100.0f);
    if (style.dashed)
        key << "|d";
    if (! style.breaks)
        key << "|n";
    if (! style.textured)
        key << "|e";
    return key;
}

std::vector<InkSample> sampleInkStroke (int seed, const InkStrokeStyle& style, float length, const InkGeometry& geometry)
{
    const auto L = length;
    juce::Random random { static_cast<juce::int64> (seed) };

    // The order of the draws from here to rB is part of the look: moving, adding or removing one
    // changes the strokes of existing seeds.
    const auto offsetProfile = makeInkJitterProfile (random, L, 30.0f, 60.0f, -0.9f, 0.9f);
    const auto widthProfile = makeInkJitterProfile (random, L, 40.0f, 80.0f, 0.78f, 1.22f);
    // Dryness lowers and widens the opacity range: 0.7 to 1.0 at dryness 1, 0.4 to 0.82 at 2, 0.25
    // to 0.64 at 3.
    const auto lo = std::max (0.25f, 1.0f - 0.3f * style.dryness);
    const auto hi = std::min (1.0f, std::max (1.0f - 0.18f * (style.dryness - 1.0f), lo + 0.1f));
    const auto opacityProfile = makeInkJitterProfile (random, L, 25.0f / style.dryness, 50.0f / style.dryness, lo, hi);
    const auto rA = draw (random);
    const auto blots = makeBlots (random, style, L);
    const auto rB = draw (random);

    const auto step = style.dashed ? 1.0f : 3.0f;
    const auto n = std::max (2, juce::roundToInt (L / step));
    const auto bow = std::min (0.006f * L, 1.6f) * (2.0f * rA - 1.0f);
    const auto dashPhase = rB * 6.5f;
    const auto ts = std::min (0.25f * L, 7.0f);
    const auto te = std::min (0.3f * L, 9.0f);

    std::vector<InkSample> samples;
    samples.reserve (static_cast<size_t> (n) + 1);
    for (int i = 0; i <= n; ++i)
    {
        const auto t = static_cast<float> (i) * L / static_cast<float> (n);
        // The pen starts a third wider and settles within ts; over the last te it thins to 0.38 of
        // its width.
        auto w = style.width * widthProfile.valueAt (t);
        if (ts > 0.01f && t < ts)
            w *= 1.0f + 0.33f * (0.5f + 0.5f * std::cos (pi * t / ts));
        if (te > 0.01f && L - t < te)
            w *= 0.38f + 0.62f * std::sin (pi / 2.0f * (L - t) / te);

        auto a = style.opacity * opacityProfile.valueAt (t);
        for (const auto& blot : blots)
        {
            const auto d = std::abs (t - blot.centre) / std::max (blot.radius, 0.5f);
            if (d < 1.0f)
            {
                const auto s = 0.5f + 0.5f * std::cos (pi * d);
                a += s * (blot.alphaTarget * style.opacity - a);
                w *= 1.0f + (blot.widthFactor - 1.0f) * s;
            }
        }

        // Keeps short strokes readable even inside a break. It must come before the dashes, whose
        // gaps need alpha 0.
        if (L < 60.0f)
            a = std::max (a, 0.45f * style.opacity);

        if (style.dashed)
        {
            const auto u = dashPhase + t;
            const auto k = static_cast<int> (u / 6.5f);
            // Hashing the dash index with the seed varies each dash between 2.45 and 4.55, so the
            // period of 6.5 always keeps a gap. Alpha ramps over 0.8 at both ends: in a dash of
            // 3.5, x = 0.4 gives half alpha.
            const auto h = ((static_cast<uint32_t> (k) * 433u) ^ static_cast<uint32_t> (seed)) & 1023u;
            const auto dashLength = 3.5f * (0.7f + 0.6f * static_cast<float> (h) / 1023.0f);
            const auto x = u - 6.5f * static_cast<float> (k);
            a = x < dashLength ? a * juce::jlimit (0.0f, 1.0f, std::min (dashLength - x, x) / 0.8f) : 0.0f;
        }

        const auto offset = offsetProfile.valueAt (t) + bow * std::sin (pi * t / L);
        juce::Point<float> base, normal;
        geometry (t, base, normal);
        samples.push_back ({ base + normal * offset, normal, w / 2.0f, juce::jlimit (0.0f, 1.0f, a) });
    }
    return samples;
}
