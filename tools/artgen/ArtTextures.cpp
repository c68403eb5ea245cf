// The opaque textures (paper, dust, the intro's dusk) and the coloured piano seen from above. All
// are drawn from seeded noise and shapes; nothing is read from anywhere.

#include "HouseArt.h"

#include <cmath>

namespace
{
    using P = juce::Point<float>;

    // One channel of floats, row by row.
    struct Plane
    {
        int width = 0, height = 0;
        std::vector<float> values;

        Plane (int w, int h, float fill = 0.0f) : width (w), height (h), values (static_cast<size_t> (w) * static_cast<size_t> (h), fill) {}
        // No bounds check: in a plane 10 wide, (3, 2) is entry 23, and an x of 10 would land on
        // the next row. Neighbour lookups therefore clamp first.
        float& at (int x, int y) { return values[static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)]; }
        float at (int x, int y) const { return values[static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)]; }
    };

    // Cubic B-spline weights: a smooth, slightly soft interpolation with no facets.
    void splineWeights (float t, float w[4])
    {
        const auto t2 = t * t, t3 = t2 * t;
        // For t in 0 … 1 the weights are non-negative and sum to 1, so flat areas keep their
        // value. At t = 0 they are 1/6, 4/6, 1/6 and 0: even on a sample the neighbours count, so
        // the result does not pass exactly through the samples.
        w[0] = (1.0f - 3.0f * t + 3.0f * t2 - t3) / 6.0f;
        w[1] = (4.0f - 6.0f * t2 + 3.0f * t3) / 6.0f;
        w[2] = (1.0f + 3.0f * t + 3.0f * t2 - 3.0f * t3) / 6.0f;
        w[3] = t3 / 6.0f;
    }

    // Resamples the plane to width × height, in two separable passes.
    Plane upsample (const Plane& source, int width, int height)
    {
        // One loop serves both directions: o runs along the resampled axis and j along the other.
        // Two passes cost 4 reads per pixel each, where a single one would need 16.
        const auto pass = [] (const Plane& in, int outW, int outH, bool horizontal) {
            Plane out (outW, outH);
            const auto inLength = horizontal ? in.width : in.height;
            const auto outLength = horizontal ? outW : outH;
            const auto scale = static_cast<float> (inLength) / static_cast<float> (outLength);
            for (int o = 0; o < outLength; ++o)
            {
                // Lines up pixel centres, not corners. From 4 samples to 8 the scale is 0.5, so
                // output 0 sits at -0.25, with base -1 and t = 0.75; a plain cast would round
                // towards zero and make t negative.
                const auto pos = (static_cast<float> (o) + 0.5f) * scale - 0.5f;
                const auto base = static_cast<int> (std::floor (pos));
                float w[4];
                splineWeights (pos - static_cast<float> (base), w);
                // Neighbours beyond the ends repeat the edge sample: a base of -1 asks for -2, -1,
                // 0 and 1 and gets 0, 0, 0 and 1. The input needs at least one sample per axis.
                int idx[4];
                for (int k = 0; k < 4; ++k)
                    idx[k] = juce::jlimit (0, inLength - 1, base - 1 + k);
                const auto other = horizontal ? outH : outW;
                for (int j = 0; j < other; ++j)
                {
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        sum += w[k] * (horizontal ? in.at (idx[k], j) : in.at (j, idx[k]));
                    (horizontal ? out.at (o, j) : out.at (j, o)) = sum;
                }
            }
            return out;
        };
        return pass (pass (source, width, source.height, true), width, height, false);
    }

    // Smooth noise in -1 … 1 with features of about `feature` pixels.
    Plane smoothNoise (int width, int height, float feature, juce::Random& random)
    {
        // upsample stretches the whole grid over the plane, so the spare cells make features finer
        // than asked, more so for large ones: width 1000 and feature 60 give 17 + 3 = 20 cells of
        // 50 px.
        const auto gw = std::max (4, static_cast<int> (std::ceil (static_cast<float> (width) / feature)) + 3);
        const auto gh = std::max (4, static_cast<int> (std::ceil (static_cast<float> (height) / feature)) + 3);
        Plane grid (gw, gh);
        for (auto& v : grid.values)
            v = 2.0f * random.nextFloat() - 1.0f;
        // Averages of values within ±1 stay within ±1, so the gain below can take a peak as far as
        // ±1.6. Callers must allow for that; in the paper and dust toByte clamps the sum.
        auto out = upsample (grid, width, height);
        for (auto& v : out.values)
            v *= 1.6f; // the spline's averaging narrows the range
        return out;
    }

    // Three passes of a 3 × 3 box blur per round.
    Plane softened (Plane p, int rounds)
    {
        // Each pass spreads a value by one pixel, so 3 rounds make 9 passes with a reach of 9
        // pixels. Repeated box blurs approach a Gaussian.
        for (int round = 0; round < 3 * rounds; ++round)
        {
            Plane out (p.width, p.height);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                {
                    float sum = 0.0f;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            sum += p.at (juce::jlimit (0, p.width - 1, x + dx), juce::jlimit (0, p.height - 1, y + dy));
                    // Nine samples are summed even at the border, where the clamp repeats edge
                    // pixels, so dividing by 9 does not darken the edges.
                    out.at (x, y) = sum / 9.0f;
                }
            p = std::move (out);
        }
        return p;
    }

    // Draws a whole grid from the caller's generator, so adding, resizing or reordering a layer
    // changes everything drawn after it.
    void addNoise (Plane& target, float feature, float amount, juce::Random& random)
    {
        const auto noise = smoothNoise (target.width, target.height, feature, random);
        for (size_t i = 0; i < target.values.size(); ++i)
            target.values[i] += amount * noise.values[i];
    }

    // Clamps before the narrowing cast, which would otherwise wrap: 1.2 gives 306, stored as 255
    // and not as 50.
    juce::uint8 toByte (float v)
    {
        return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (v * 255.0f)));
    }

    // An RGB image of the luminance plane, tinted.
    juce::Image toImage (const Plane& lum, float r, float g, float b)
    {
        juce::Image image (juce::Image::RGB, lum.width, lum.height, false, juce::SoftwareImageType());
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < lum.height; ++y)
            for (int x = 0; x < lum.width; ++x)
            {
                const auto v = lum.at (x, y);
                data.setPixelColour (x, y, juce::Colour (toByte (v * r), toByte (v * g), toByte (v * b)));
            }
        return image;
    }

    // A gently curving stroke: a quadratic from a through a bent midpoint to b.
    juce::Path curve (P a, P b, float bend)
    {
        // The control point sits bend × length off the chord's middle, and the curve passes at
        // half that distance: from (0, 0) to (100, 0) with bend 0.1 the control is (50, 10) and
        // the curve goes through (50, 5).
        const auto mid = (a + b) * 0.5f;
        const auto d = b - a;
        juce::Path path;
        path.startNewSubPath (a);
        path.quadraticTo (mid + P (-d.y, d.x) * bend, b);
        return path;
    }

    P randomPoint (juce::Random& random, int w, int h)
    {
        return { random.nextFloat() * static_cast<float> (w), random.nextFloat() * static_cast<float> (h) };
    }

    // Only the angle is random; the length is exact. y grows downwards, so an angle of π/2 points
    // down the image.
    P randomDirection (juce::Random& random, float length, float angleMin, float angleMax)
    {
        const auto a = angleMin + (angleMax - angleMin) * random.nextFloat();
        return { length * std::cos (a), length * std::sin (a) };
    }
}

juce::Image drawPaperTexture (int width, int height)
{
    // The fixed seed gives the same number sequence on each run. Noise, clouds and fibres share
    // it, so the order of the calls is part of the picture.
    juce::Random random (4240);
    Plane lum (width, height, 0.05f);
    addNoise (lum, 900.0f, 0.018f, random);
    addNoise (lum, 260.0f, 0.014f, random);
    addNoise (lum, 60.0f, 0.008f, random);
    addNoise (lum, 12.0f, 0.004f, random);

    // Mottling: pale clouds where a slow noise rises above its middle.
    const auto clouds = smoothNoise (width, height, 420.0f, random);
    // A cloud value of 0.85 adds 0.06 * 0.5 = 0.03, and anything below 0.35 adds nothing, which
    // leaves separate patches instead of an overall lift.
    for (size_t i = 0; i < lum.values.size(); ++i)
        lum.values[i] += 0.06f * std::max (0.0f, clouds.values[i] - 0.35f);

    auto image = toImage (lum, 1.06f, 1.0f, 0.9f);

    // Fibres: short pale curves, a few px wide, in every direction.
    juce::Graphics g (image);
    // The count and the sizes do not follow width and height, so a smaller canvas comes out more
    // densely covered.
    for (int i = 0; i < 900; ++i)
    {
        const auto a = randomPoint (random, width, height);
        // The product of two random factors favours short fibres: they range from 24 to 184 px
        // with a mean of about 64.
        const auto length = 24.0f + 160.0f * random.nextFloat() * random.nextFloat();
        const auto b = a + randomDirection (random, length, 0.0f, juce::MathConstants<float>::twoPi);
        const auto level = 0.12f + 0.2f * random.nextFloat();
        g.setColour (juce::Colour::fromFloatRGBA (level * 1.06f, level, level * 0.9f, 0.15f + 0.35f * random.nextFloat()));
        g.strokePath (curve (a, b, 0.25f * (random.nextFloat() - 0.5f)),
                      juce::PathStrokeType (2.0f + 2.6f * random.nextFloat(), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    return image;
}

juce::Image drawDustOverlay (int width, int height)
{
    juce::Random random (3495);
    Plane lum (width, height, 0.012f);
    addNoise (lum, 500.0f, 0.006f, random);
    auto image = toImage (lum, 1.0f, 1.0f, 1.0f);

    juce::Graphics g (image);
    // Specks, each with a soft halo.
    for (int i = 0; i < 1400; ++i)
    {
        const auto c = randomPoint (random, width, height);
        const auto r = 1.6f + 3.4f * random.nextFloat() * random.nextFloat();
        const auto level = 0.55f + 0.45f * random.nextFloat();
        juce::ColourGradient halo (juce::Colour::fromFloatRGBA (level, level, level, 1.0f), c.x, c.y,
                                   juce::Colour::fromFloatRGBA (level, level, level, 0.0f), c.x + 2.2f * r, c.y, true);
        // At 0.4 of the halo's radius of 2.2 r, so at 0.88 r, the speck still has 0.85 opacity.
        // The rest fades to nothing at the ellipse's edge, leaving no visible rim.
        halo.addColour (0.4, juce::Colour::fromFloatRGBA (level, level, level, 0.85f));
        g.setGradientFill (halo);
        g.fillEllipse (c.x - 2.2f * r, c.y - 2.2f * r, 4.4f * r, 4.4f * r);
    }
    // Hairs: thin curling curves.
    for (int i = 0; i < 36; ++i)
    {
        const auto a = randomPoint (random, width, height);
        // This is the distance between the ends. Each control point leaves its end in a direction
        // of its own, up to 192 px away, so a hair can bend twice or loop.
        const auto length = 60.0f + 260.0f * random.nextFloat();
        const auto b = a + randomDirection (random, length, 0.0f, juce::MathConstants<float>::twoPi);
        juce::Path hair;
        hair.startNewSubPath (a);
        hair.cubicTo (a + randomDirection (random, 0.6f * length, 0.0f, juce::MathConstants<float>::twoPi),
                      b + randomDirection (random, 0.6f * length, 0.0f, juce::MathConstants<float>::twoPi), b);
        const auto level = 0.45f + 0.35f * random.nextFloat();
        g.setColour (juce::Colour::fromFloatRGBA (level, level, level, 0.85f));
        g.strokePath (hair, juce::PathStrokeType (1.5f + 0.9f * random.nextFloat(), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    // Scratches: long, nearly vertical, faint lines.
    for (int i = 0; i < 32; ++i)
    {
        const auto a = randomPoint (random, width, height);
        // The angles lie about 0.12 rad, or 7 degrees, either side of straight down.
        const auto b = a + randomDirection (random, 300.0f + 1200.0f * random.nextFloat(), 1.45f, 1.69f);
        const auto level = 0.35f + 0.3f * random.nextFloat();
        g.setColour (juce::Colour::fromFloatRGBA (level, level, level, 0.8f));
        g.strokePath (curve (a, b, 0.04f * (random.nextFloat() - 0.5f)), juce::PathStrokeType (1.3f + 0.8f * random.nextFloat()));
    }
    return image;
}

juce::Image drawIntroBackground (int width, int height)
{
    // The scene at a sixteenth, smoothed, then resampled: every shape comes out soft.
    constexpr int reduction = 16;
    // The division drops the remainder and upsample stretches over it: 1930 px give 120 columns of
    // about 16.1 px. Both sides must be at least 16, or the scene has no pixels.
    const auto sw = width / reduction, sh = height / reduction;
    juce::Image small (juce::Image::ARGB, sw, sh, true, juce::SoftwareImageType());
    {
        juce::Graphics g (small);
        const auto w = static_cast<float> (sw), h = static_cast<float> (sh);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffa5826f), 0.0f, 0.0f, juce::Colour (0xff4a3540), 0.0f, h, false));
        g.fillAll();

        // The low sun's glow.
        juce::ColourGradient glow (juce::Colour (0x90e0b08a), 0.64f * w, 0.5f * h, juce::Colour (0x00a5826f), 0.64f * w + 0.42f * w, 0.5f * h, true);
        // The gradient's last colour has zero opacity, so filling the whole canvas changes nothing
        // beyond 0.42 w from the centre.
        g.setGradientFill (glow);
        g.fillRect (0.0f, 0.0f, w, h);

        // Clouds in long bands.
        juce::Random random (2730);
        for (int i = 0; i < 9; ++i)
        {
            const auto cx = random.nextFloat() * w, cy = (0.08f + 0.35f * random.nextFloat()) * h;
            const auto rx = (0.12f + 0.2f * random.nextFloat()) * w, ry = (0.02f + 0.03f * random.nextFloat()) * h;
            g.setColour (juce::Colour (0xffc79c86).withAlpha (0.12f + 0.15f * random.nextFloat()));
            g.fillEllipse (cx - rx, cy - ry, 2.0f * rx, 2.0f * ry);
        }

        // Two ranges of hills, the nearer darker.
        const auto hills = [&] (float base, float amplitude, juce::Colour colour, int seed) {
            // Each range has its own seed, so its outline does not depend on how many numbers the
            // clouds used.
            juce::Random r (seed);
            juce::Path path;
            path.startNewSubPath (0.0f, h);
            for (int k = 0; k <= 8; ++k)
            {
                const auto x = w * static_cast<float> (k) / 8.0f;
                path.lineTo (x, h * (base - amplitude * r.nextFloat()));
            }
            path.lineTo (w, h);
            path.closeSubPath();
            g.setColour (colour);
            g.fillPath (juce::Path (path).createPathWithRoundedCorners (12.0f));
        };
        hills (0.7f, 0.12f, juce::Colour (0xc8553d47), 11);
        hills (0.84f, 0.1f, juce::Colour (0xe03a2a33), 12);
    }

    juce::Random random (4096);
    // Floats from here on: blurring and enlarging 8-bit values would leave visible steps in such
    // slow gradients. toByte rounds once, at the end.
    Plane channels[3] = { Plane (sw, sh), Plane (sw, sh), Plane (sw, sh) };
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
        {
            const auto c = small.getPixelAt (x, y);
            channels[0].at (x, y) = c.getFloatRed();
            channels[1].at (x, y) = c.getFloatGreen();
            channels[2].at (x, y) = c.getFloatBlue();
        }
    for (auto& channel : channels)
        channel = softened (channel, 3);
    const Plane big[3] = { upsample (channels[0], width, height), upsample (channels[1], width, height), upsample (channels[2], width, height) };

    // Film grain in 3 × 3 clumps, and a soft vignette.
    const auto grain = upsample ([&] {
        Plane p (width / 3 + 1, height / 3 + 1);
        // The sum of two draws clusters round 0 and stays within 0.035 either way, about 9 levels
        // of 255.
        for (auto& v : p.values)
            v = (random.nextFloat() + random.nextFloat() - 1.0f) * 0.035f;
        return p;
    }(),
                                 width, height);

    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const auto cx = static_cast<float> (width) / 2.0f, cy = static_cast<float> (height) / 2.0f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Both run from -1 to about 1, so the squares add up to 1 in the middle of an edge and
            // 2 in a corner, where the vignette falls to 0.89 and 0.78.
            const auto dx = (static_cast<float> (x) - cx) / cx, dy = (static_cast<float> (y) - cy) / cy;
            const auto vignette = 1.0f - 0.22f * std::min (1.0f, 0.5f * (dx * dx + dy * dy));
            const auto n = grain.at (x, y);
            // All three channels get the same grain, so it varies brightness rather than colour,
            // and the vignette dims it along with the picture.
            data.setPixelColour (x, y, juce::Colour (toByte ((big[0].at (x, y) + n) * vignette), toByte ((big[1].at (x, y) + n) * vignette), toByte ((big[2].at (x, y) + n) * vignette)));
        }
    return image;
}

juce::Image drawPianoFromAbove (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Everything below is laid out in 1000 × 800 units. The axes scale separately, so a ratio
    // other than 5 : 4 stretches the piano.
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (width) / 1000.0f, static_cast<float> (height) / 800.0f));

    // The case: a straight bass side on the left, the bentside curving in to the tail.
    juce::Path body;
    body.startNewSubPath (130.0f, 752.0f);
    body.lineTo (870.0f, 752.0f);
    body.lineTo (870.0f, 560.0f);
    body.cubicTo (870.0f, 430.0f, 640.0f, 390.0f, 575.0f, 285.0f);
    body.cubicTo (515.0f, 185.0f, 480.0f, 58.0f, 330.0f, 58.0f);
    body.lineTo (205.0f, 58.0f);
    body.quadraticTo (130.0f, 58.0f, 130.0f, 135.0f);
    body.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2b1f1a), 130.0f, 100.0f, juce::Colour (0xff14100e), 870.0f, 700.0f, false));
    g.fillPath (body);

    // Inside the rim: the soundboard and the iron frame.
    auto inner = body;
    // Shrinks a copy, because the plate, the lid and the final outline need body unscaled. About
    // the pivot (500, 420) the left edge moves from 130 to 500 - 370 * 0.93 = 156, which leaves
    // the dark rim visible.
    inner.applyTransform (juce::AffineTransform::scale (0.93f, 0.94f, 500.0f, 420.0f));
    g.setColour (juce::Colour (0xff8a6540));
    g.fillPath (inner);
    auto plate = body;
    plate.applyTransform (juce::AffineTransform::scale (0.84f, 0.88f, 500.0f, 430.0f));
    g.setColour (juce::Colour (0xffb8914f));
    g.fillPath (plate);

    // Strings from the dampers towards the tail, clipped to the plate.
    {
        // Restores the clip when the block ends; otherwise the lid and the keys would be cut to
        // the plate as well.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plate);
        for (int i = 0; i < 60; ++i)
        {
            const auto t = static_cast<float> (i) / 59.0f;
            // Bass strings on the left run up to the tail, treble strings stop at the bentside.
            const P start (175.0f + 650.0f * t, 600.0f);
            // The exponent keeps strings long well into the middle: at t = 0.5 the end is at y =
            // 90 + 470 * 0.287 = 225, where a linear run would give 325.
            const P end (start.x - 30.0f * (1.0f - t), 90.0f + 470.0f * std::pow (t, 1.8f));
            g.setColour (juce::Colour (0xffded6c4).withAlpha (0.55f + 0.3f * (i % 3 == 0 ? 1.0f : 0.0f)));
            g.drawLine ({ start, end }, 1.4f);
        }
        g.setColour (juce::Colour (0xff3a2c20));
        g.fillRect (165.0f, 600.0f, 670.0f, 26.0f); // the dampers' rail
    }

    // The open lid, hinged on the bass side and seen foreshortened.
    auto lid = body;
    // Squeezing about x = 130 holds the hinge side in place and brings the right edge from 870 to
    // about 441; the shift then moves both 4 units left.
    lid.applyTransform (juce::AffineTransform::scale (0.42f, 1.0f, 130.0f, 0.0f).translated (-4.0f, 0.0f));
    g.setColour (juce::Colour (0xd0110d0b));
    g.fillPath (lid);
    g.setColour (juce::Colour (0x50e6d9c8));
    g.strokePath (lid, juce::PathStrokeType (2.0f));

    // Keys: 52 white keys and the black keys between them.
    const juce::Rectangle<float> keys (150.0f, 640.0f, 700.0f, 100.0f);
    // The keys come after the lid, which reaches down over the bass end of the keyboard and would
    // cover it.
    g.setColour (juce::Colour (0xfff1ebe0));
    g.fillRect (keys);
    const auto keyWidth = keys.getWidth() / 52.0f;
    g.setColour (juce::Colour (0xff6e665c));
    for (int k = 1; k < 52; ++k)
        g.fillRect (keys.getX() + keyWidth * static_cast<float> (k) - 0.6f, keys.getY(), 1.2f, keys.getHeight());
    g.setColour (juce::Colour (0xff17120f));
    for (int k = 0; k < 51; ++k)
    {
        // Counts from C as 0: k = 0 gives 5, an A. E (2) and B (6) have no black key to their
        // right, so 15 of the 51 joints are skipped and 36 black keys remain.
        const auto inOctave = (k + 5) % 7; // the keyboard starts on A
        if (inOctave == 2 || inOctave == 6)
            continue;
        // Spans 0.68 to 1.32 key widths from the white key's left edge, which centres it on the
        // joint with the next one.
        g.fillRect (keys.getX() + keyWidth * (static_cast<float> (k) + 0.68f), keys.getY(), keyWidth * 0.64f, keys.getHeight() * 0.62f);
    }
    g.setColour (juce::Colour (0xff2b1f1a));
    g.fillRect (140.0f, 628.0f, 720.0f, 12.0f); // the fallboard's edge
    g.strokePath (body, juce::PathStrokeType (3.0f));
    return image;
}
