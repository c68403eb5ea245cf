/*
 * Draws wavering ink lines, arcs and boxes by rendering each distinct stroke once and reusing the
 * picture. A call builds a key from shape, seed and style; on a miss the stroke is sampled along
 * its geometry and painted white into an image at two pixels per unit, and the image is then
 * placed as a mask at the stroke's anchor. Lines and arcs have separate caches, and a box is
 * assembled from both. The caches and the render counter are shared statics without a lock, so
 * calls must not overlap.
 */
#include "InkDrawing.h"

#include "AlphaMask.h"
#include "HousePalette.h"

#include <cmath>
#include <map>

namespace
{
    constexpr float maxInkImageSide = 16384.0f; // pixels: a stroke of 8192 units

    using InkCache = std::map<juce::String, InkCacheEntry>;

    InkCache& lineCache()
    {
        static InkCache cache;
        return cache;
    }

    InkCache& arcCache()
    {
        static InkCache cache;
        return cache;
    }

    int& renderCount()
    {
        static int count = 0;
        return count;
    }

    bool allFinite (std::initializer_list<float> values)
    {
        for (auto v : values)
            if (! std::isfinite (v))
                return false;
        return true;
    }

    juce::uint8 alphaByte (float a)
    {
        return a >= 1.0f ? juce::uint8 (255) : static_cast<juce::uint8> (juce::roundToInt (a * 255.0f));
    }

    // The key has to cover whatever shapes the image, since a hit ignores the other arguments. The
    // returned reference holds until a later miss clears the cache, so callers draw from it at
    // once.
    const InkCacheEntry& findOrMake (InkCache& cache, const juce::String& key, int seed, const InkStrokeStyle& style,
                                     float length, const InkGeometry& geometry)
    {
        if (auto found = cache.find (key); found != cache.end())
            return found->second;

        // A full cache is emptied as a whole, after the lookup, so that a hit costs no entries.
        if (cache.size() >= maxInkCacheEntries)
            cache.clear();

        InkCacheEntry entry;
        // A stroke without a usable width or too long for an image is stored as a null entry:
        // drawEntry skips it, and repeated calls do not sample it again.
        if (std::isfinite (style.width) && style.width > 0.0f && length * 2.0f < maxInkImageSide)
            entry = renderInkSamples (sampleInkStroke (seed, style, length, geometry));

        return cache.emplace (key, std::move (entry)).first->second;
    }

    void drawEntry (juce::Graphics& g, const InkCacheEntry& entry, juce::Point<float> anchor)
    {
        if (entry.image.isNull() || g.getClipBounds().isEmpty())
            return;

        const auto topLeft = anchor + entry.origin;
        // Halves the two pixels per unit back to drawing size. No colour is set on this context
        // here; the white in the image belongs to the mask.
        drawAlphaMask (g, entry.image, juce::AffineTransform::scale (0.5f).translated (topLeft));
    }

    int boxSeed (int seed, int k)
    {
        // Unsigned arithmetic wraps where a large or negative int would overflow. Seed 10 gives
        // 1310 to 1317 for the eight parts of a box and seed 11 starts at 1441, so neighbouring
        // seeds share no part.
        return static_cast<int> (static_cast<uint32_t> (seed) * 131u + static_cast<uint32_t> (k));
    }
}

InkCacheEntry renderInkSamples (const std::vector<InkSample>& samples)
{
    ++renderCount();

    juce::Rectangle<float> bounds;
    bool any = false;
    for (const auto& s : samples)
    {
        const auto half = s.halfWidth + 0.5f;
        if (half <= 0.0f)
            continue;
        const juce::Rectangle<float> square (s.point.x - half, s.point.y - half, 2.0f * half, 2.0f * half);
        bounds = any ? bounds.getUnion (square) : square;
        any = true;
    }
    // The margin leaves room for soft edges and for the quads that are drawn back below. Without
    // samples the bounds become 3 × 3 units, which yields a blank 6 × 6 image.
    bounds = bounds.expanded (1.5f);
    // Written as a negated comparison so that NaN bounds are refused along with oversized ones.
    if (! (2.0f * bounds.getWidth() < maxInkImageSide && 2.0f * bounds.getHeight() < maxInkImageSide))
        return {};

    InkCacheEntry entry;
    entry.origin = bounds.getPosition();
    const auto width = std::max (2, static_cast<int> (std::ceil (2.0f * bounds.getWidth())));
    const auto height = std::max (2, static_cast<int> (std::ceil (2.0f * bounds.getHeight())));
    entry.image = juce::Image (juce::Image::ARGB, width, height, true);

    juce::Graphics g (entry.image);
    const auto toImage = [&] (juce::Point<float> q) { return (q - entry.origin) * 2.0f; };

    for (size_t i = 0; i + 1 < samples.size(); ++i)
    {
        const auto& s0 = samples[i];
        const auto& s1 = samples[i + 1];
        const auto a = (s0.alpha + s1.alpha) / 2.0f;
        const auto distance = s0.point.getDistanceFrom (s1.point);
        // Besides skipping nearly invisible pieces, this keeps the division by the distance below
        // away from zero.
        if (a < 0.02f || distance < 0.01f)
            continue;

        auto start = s0.point;
        // Each quad after the first reaches 0.6 units back into its predecessor, which hides the
        // seam between two antialiased edges. The first is left alone so that the stroke does not
        // grow at its start.
        if (i > 0)
            start = s0.point + (s0.point - s1.point) * (0.6f / distance);

        juce::Path quad;
        quad.startNewSubPath (toImage (start + s0.normal * s0.halfWidth));
        quad.lineTo (toImage (s1.point + s1.normal * s1.halfWidth));
        quad.lineTo (toImage (s1.point - s1.normal * s1.halfWidth));
        quad.lineTo (toImage (start - s0.normal * s0.halfWidth));
        quad.closeSubPath();
        g.setColour (HousePalette::at (HousePalette::Role::white, alphaByte (a)));
        g.fillPath (quad);
    }

    // The caps below read the first and last sample, which an empty list does not have.
    if (samples.empty())
        return entry;

    for (const auto* cap : { &samples.front(), &samples.back() })
    {
        if (cap->alpha < 0.02f)
            continue;
        const auto centre = toImage (cap->point);
        const auto r = 2.0f * cap->halfWidth;
        g.setColour (HousePalette::at (HousePalette::Role::white, alphaByte (cap->alpha)));
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    }
    return entry;
}

InkCacheStats getInkCacheStats()
{
    return { static_cast<int> (lineCache().size()), static_cast<int> (arcCache().size()), renderCount() };
}

void drawInkStroke (juce::Graphics& g, int seed, const InkStrokeStyle& style, juce::Point<float> start, juce::Point<float> end)
{
    const auto d = end - start;
    const auto length = std::hypot (d.x, d.y);
    // The minimum length also protects the division that makes the unit vector below.
    if (! allFinite ({ start.x, start.y, end.x, end.y, length }) || length < 0.75f)
        return;

    juce::String key ("L|");
    // The key holds the offset between the ends, not their position, so equal strokes elsewhere
    // share one image. Offsets are rounded to half units: 10.1 and 10.2 both give 20, and
    // whichever is drawn first supplies the picture.
    key << juce::roundToInt (2.0f * d.x) << "|" << juce::roundToInt (2.0f * d.y) << "|" << makeInkCacheKey (seed, style);

    const auto u = d / length;
    const juce::Point<float> normal (-u.y, u.x);
    const auto& entry = findOrMake (lineCache(), key, seed, style, length, [u, normal] (float t, juce::Point<float>& base, juce::Point<float>& n) {
        base = u * t;
        n = normal;
    });
    drawEntry (g, entry, start);
}

void drawInkArc (juce::Graphics& g, int seed, const InkStrokeStyle& style, juce::Point<float> centre, float radius,
                 float startAngle, float endAngle)
{
    const auto sweep = endAngle - startAngle;
    // The absolute sweep keeps the length positive for an arc that runs backwards; its direction
    // is kept in the signed sweep used below.
    const auto length = std::abs (sweep) * radius;
    if (! allFinite ({ centre.x, centre.y, radius, startAngle, endAngle, length }) || radius < 1.0f || length < 0.75f)
        return;

    juce::String key ("A|");
    // Radius in half units and angles in hundredths of a radian, so a quarter turn enters the key
    // as 157.
    key << juce::roundToInt (2.0f * radius) << "|" << juce::roundToInt (100.0f * startAngle) << "|"
        << juce::roundToInt (100.0f * endAngle) << "|" << makeInkCacheKey (seed, style);

    const auto& entry = findOrMake (arcCache(), key, seed, style, length,
                                    [=] (float t, juce::Point<float>& base, juce::Point<float>& n) {
                                        const auto angle = startAngle + (t / length) * sweep;
                                        // Angle 0 points up and angles grow clockwise, as y runs
                                        // downwards: a quarter turn gives (1, 0), the right-hand
                                        // side. The normal points outwards, and the base is
                                        // relative to the centre, where the image is anchored.
                                        n = { std::sin (angle), -std::cos (angle) };
                                        base = n * radius;
                                    });
    drawEntry (g, entry, centre);
}

void drawInkBox (juce::Graphics& g, int seed, const InkStrokeStyle& style, juce::Rectangle<float> area, float cornerRadius)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (! allFinite ({ x, y, w, h, cornerRadius }) || w < 2.0f || h < 2.0f)
        return;

    using P = juce::Point<float>;
    if (cornerRadius > 0.5f)
    {
        constexpr auto halfPi = juce::MathConstants<float>::halfPi;
        constexpr auto pi = juce::MathConstants<float>::pi;
        constexpr auto twoPi = juce::MathConstants<float>::twoPi;
        // Limited to half the shorter side so that the corners cannot overlap. An edge that
        // shrinks to nothing is then dropped by the length test in drawInkStroke.
        const auto r = std::min (std::min (w, h) / 2.0f, cornerRadius);
        // Clockwise from the top left, with each edge ending where the next corner arc begins.
        // Edges take part numbers 0 to 3 and corners 4 to 7, so each wavers in its own way.
        drawInkStroke (g, boxSeed (seed, 0), style, P (x + r, y), P (x + w - r, y));
        drawInkArc (g, boxSeed (seed, 4), style, P (x + w - r, y + r), r, 0.0f, halfPi);
        drawInkStroke (g, boxSeed (seed, 1), style, P (x + w, y + r), P (x + w, y + h - r));
        drawInkArc (g, boxSeed (seed, 5), style, P (x + w - r, y + h - r), r, halfPi, pi);
        drawInkStroke (g, boxSeed (seed, 2), style, P (x + w - r, y + h), P (x + r, y + h));
        drawInkArc (g, boxSeed (seed, 6), style, P (x + r, y + h - r), r, pi, pi + halfPi);
        drawInkStroke (g, boxSeed (seed, 3), style, P (x, y + h - r), P (x, y + r));
        drawInkArc (g, boxSeed (seed, 7), style, P (x + r, y + r), r, pi + halfPi, twoPi);
        return;
    }

    juce::Random random { static_cast<juce::int64> (seed) };
    float o[8];
    for (auto& overshoot : o)
        overshoot = random.nextFloat() * 4.0f - 1.2f;

    drawInkStroke (g, boxSeed (seed, 0), style, P (x - o[0], y), P (x + w + o[1], y));
    drawInkStroke (g, boxSeed (seed, 1), style, P (x + w, y - o[2]), P (x + w, y + h + o[3]));
    drawInkStroke (g, boxSeed (seed, 2), style, P (x + w + o[4], y + h), P (x - o[5], y + h));
    drawInkStroke (g, boxSeed (seed, 3), style, P (x, y + h + o[6]), P (x, y - o[7]));
}
