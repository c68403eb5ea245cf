/*
 * Tests the drawing helpers for icons, image reduction, grain, ink rules and luminance images,
 * mostly by reading single pixels. The icon tests replace the resource lookup with one that knows
 * a single generated arrow, so positions and alphas can be worked out from its geometry. The
 * others build small images or shapes whose results follow from arithmetic, and several read
 * stored premultiplied bytes, because a colour converted back would hide what they check.
 */
#include "ImageProbes.h"

#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

#include <vector>

#include <limits>

using namespace ImageProbes;

namespace
{
    // The next arrow: a triangle pointing right, at most alpha 200.
    const juce::MemoryBlock& nextArrow()
    {
        // Encoded once and kept until the program ends, since arrowOnly hands out a pointer into
        // this block.
        static const auto png = [] {
            auto image = blank (200, 200);
            juce::Graphics g (image);
            juce::Path arrow;
            arrow.addTriangle (40.0f, 30.0f, 170.0f, 100.0f, 40.0f, 170.0f);
            g.setColour (juce::Colours::white.withAlpha (juce::uint8 (200)));
            g.fillPath (arrow);
            return pngOf (image);
        }();
        return png;
    }

    // Stands in for the resource lookup under the same contract: an unknown name gives null and a
    // size of 0.
    const char* arrowOnly (const char* name, int& size)
    {
        if (juce::String (name) == "iconnext_png")
        {
            size = static_cast<int> (nextArrow().getSize());
            return static_cast<const char*> (nextArrow().getData());
        }
        size = 0;
        return nullptr;
    }

    struct IconsTest : ::testing::Test
    {
        // The lookup has to be in place before a test asks for its first mask.
        IconsTest() { setResourceLookup (&arrowOnly); }
        ~IconsTest() override { setResourceLookup (nullptr); }
    };

    // The alpha-weighted centre of the ink.
    juce::Point<float> inkCentre (const juce::Image& image)
    {
        double sum = 0, sx = 0, sy = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto a = alphaAt (image, x, y);
                // The 0.5 moves from a pixel's corner to its centre. An image without ink would
                // divide zero by zero below, so pass only images with something drawn.
                sum += a, sx += a * (x + 0.5), sy += a * (y + 0.5);
            }
        return { static_cast<float> (sx / sum), static_cast<float> (sy / sum) };
    }

    juce::Image encodedAndDecodedLuminance (const juce::Image& rgb, float gain)
    {
        // The loader takes encoded bytes, so the pixels go through PNG, which is lossless and
        // keeps them exact.
        const auto png = pngOf (rgb);
        return loadLuminanceAlphaImage (png.getData(), static_cast<int> (png.getSize()), gain);
    }
}

TEST_F (IconsTest, MasksAreMadeOncePerIconAndSize)
{
    const auto twelve = getIconMask (IconIds::next, 12);
    ASSERT_TRUE (twelve.isValid());
    // Masks have twice the asked size: 24 pixels for 12, 20 for 10.
    EXPECT_EQ (twelve.getWidth(), 24);
    EXPECT_EQ (twelve.getHeight(), 24);
    EXPECT_EQ (maxAlpha (twelve), 255); // stretched from 200

    const auto ten = getIconMask (IconIds::next, 10);
    EXPECT_EQ (ten.getWidth(), 20);
    // Comparing juce::Image objects asks whether they share the same pixel data, not whether they
    // look alike, so this shows that the mask was kept and not made again.
    EXPECT_TRUE (getIconMask (IconIds::next, 12) == twelve);
    EXPECT_FALSE (ten == twelve);

    EXPECT_TRUE (getIconMask (IconIds::prev, 12).isNull()); // no image: no mask, and no mixing
    // Sizes above 1024 are limited to it, so both calls return the same shared mask.
    EXPECT_TRUE (getIconMask (IconIds::next, 5000) == getIconMask (IconIds::next, 1024));
}

TEST_F (IconsTest, DrawsTintedFittedAndTurned)
{
    const auto draw = [] (float rotation) {
        auto image = blank (48, 48);
        juce::Graphics g (image);
        // The area is centred in the 48-pixel image, so a turn about its centre is a turn about
        // (24, 24).
        drawIcon (g, IconIds::next, juce::Colour (0xffc99e63), { 12.0f, 12.0f, 24.0f, 24.0f }, rotation);
        return image;
    };

    // The arrow's weight lies behind its tip: left of the centre when it points right, above
    // the centre when it points down.
    const auto plain = draw (0.0f);
    // The twelve rows above the area stay empty.
    EXPECT_EQ (maxAlpha (plain, { 0, 0, 48, 12 }), 0);
    const auto p = mostOpaque (plain);
    // Exact equality holds because the stretched mask reaches alpha 255, where the tint shows
    // undiluted.
    EXPECT_EQ (plain.getPixelAt (p.x, p.y), juce::Colour (0xffc99e63));
    // The triangle's centroid is x = (40 + 170 + 40) / 3 = 83.3 of 200, which lands at 12 + 83.3 ×
    // 24 / 200 = 22.
    EXPECT_NEAR (inkCentre (plain).x, 22.0f, 0.5f);
    EXPECT_NEAR (inkCentre (plain).y, 24.0f, 0.5f);

    const auto down = draw (juce::MathConstants<float>::halfPi);
    // A clockwise quarter turn carries the offset of 2 to the left into 2 upwards.
    EXPECT_NEAR (inkCentre (down).x, 24.0f, 0.5f);
    EXPECT_NEAR (inkCentre (down).y, 22.0f, 0.5f);

    // An area without width, an icon without an image and a rotation that is not a number share
    // one canvas, which must still be blank at the end.
    auto image = blank (10, 10);
    juce::Graphics g (image);
    drawIcon (g, IconIds::next, juce::Colours::white, { 0.0f, 0.0f, 0.0f, 10.0f }, 0.0f);
    drawIcon (g, IconIds::prev, juce::Colours::white, { 0.0f, 0.0f, 10.0f, 10.0f }, 0.0f);
    drawIcon (g, IconIds::next, juce::Colours::white, { 0.0f, 0.0f, 10.0f, 10.0f }, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (maxAlpha (image), 0);
}

TEST (IconMask, StretchesAlphaAndKeepsColourBytes)
{
    auto source = blank (2, 1);
    {
        // Written as raw bytes, since setPixelAt would premultiply the colours and the exact
        // values would be lost.
        juce::Image::BitmapData data (source, juce::Image::BitmapData::writeOnly);
        reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (0, 0))->setARGB (100, 90, 80, 70);
        reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (1, 0))->setARGB (50, 40, 30, 20);
    }
    const auto mask = makeIconMask (source);
    // The greatest alpha, 100, becomes 255 and 50 becomes 127.5, rounded to 0x80. The colour bytes
    // 90, 80, 70 stay 5a, 50, 46.
    EXPECT_EQ (rawPixel (mask, 0, 0).getNativeARGB(), 0xff5a5046u);
    EXPECT_EQ (rawPixel (mask, 1, 0).getNativeARGB(), 0x80281e14u);
    EXPECT_EQ (rawPixel (source, 0, 0).getAlpha(), 100); // a copy
    EXPECT_TRUE (makeIconMask ({}).isNull());
}

// A photograph (no alpha) reduced: its last column and row, which the drawing paints only in part,
// hold what it leaves over black, never what the memory held (under the sanitizers a new block
// comes filled with 0xbe; a block of white is freed just before for the allocator to hand back).
TEST (Downscale, APhotographsPartlyPaintedEdgesHoldNothingTheMemoryHeldBefore)
{
    juce::Image photograph (juce::Image::RGB, 20, 15, true); // under twice the size: no halving
    photograph.clear (photograph.getBounds(), juce::Colours::white);
    // Cleared to black first, so the drawing below shows what partly covered edge pixels should
    // hold.
    juce::Image expected (juce::Image::RGB, 15, 11, true);
    {
        juce::Graphics g (expected);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (photograph, juce::AffineTransform::scale (15.0f / 20.0f, 11.0f / 15.0f));
    }
    // If the edge were fully white, leftover white memory could not be told from a right result.
    ASSERT_NE (expected.getPixelAt (14, 5), juce::Colours::white); // the edge is painted in part

    {
        const juce::Image::BitmapData pixels (expected, juce::Image::BitmapData::readOnly);
        // As many bytes as the result's pixels need, which makes it likely that the freed block is
        // used again.
        std::vector<juce::uint8> dirt (static_cast<size_t> (pixels.lineStride * pixels.height), 0xff);
    }
    const auto reduced = downscaleByHalving (photograph, 15, 11);
    // Stops here on a wrong size, before the loops read pixels by the expected one.
    ASSERT_EQ (reduced.getBounds(), expected.getBounds());
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 15; ++x)
            ASSERT_EQ (reduced.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << ", " << y;
}

TEST (Downscale, HalvesThenResamples)
{
    EXPECT_TRUE (downscaleByHalving ({}, 10, 10).isNull());
    const auto small = downscaleByHalving (blank (2000, 400), 300, 60);
    // The size is exact although 2000 / 300 is no power of two.
    EXPECT_EQ (small.getBounds(), juce::Rectangle<int> (0, 0, 300, 60));

    // A thin stroke keeps roughly its weight wherever it lies; a direct rescale samples one pixel
    // in 52 and gives it either twice its weight or almost none.
    const auto trueWeight = 24.0 * 24.0 / 1254.0;
    // Different places for the stroke relative to the 52.25 source pixels that each reduced pixel
    // covers.
    for (int left : { 333, 600, 601, 900 })
    {
        auto stroke = blank (1254, 1254);
        {
            juce::Graphics g (stroke);
            g.setColour (juce::Colours::white);
            g.fillRect (left, 0, 24, 1254);
        }
        const auto reduced = downscaleByHalving (stroke, 24, 24);
        // The stroke's width in reduced pixels, read as the sum of alphas along one middle row.
        double weight = 0;
        for (int x = 0; x < 24; ++x)
            weight += alphaAt (reduced, x, 12) / 255.0;
        // The true weight is about 0.46, so 0.21 to 0.71 passes, while twice the weight or nearly
        // none fails.
        EXPECT_NEAR (weight, trueWeight, 0.55 * trueWeight) << left;
    }
}

TEST (Downscale, AveragingKeepsAOnePixelStrokesWeightAtAnyRatio)
{
    EXPECT_TRUE (downscaleByAveraging ({}, 10, 10).isNull());
    // A target without width gives a null image and must not divide by zero.
    EXPECT_TRUE (downscaleByAveraging (blank (8, 8), 0, 4).isNull());

    // A one-pixel stroke, 8 high, in a 40 × 8 image.
    auto stroke = blank (40, 8);
    for (int y = 0; y < 8; ++y)
        stroke.setPixelAt (13, y, juce::Colours::white);

    // At an eighth: the stroke's column pixel holds an eighth of its ink, the others none.
    const auto eighth = downscaleByAveraging (stroke, 5, 1);
    EXPECT_EQ (eighth.getBounds(), juce::Rectangle<int> (0, 0, 5, 1));
    // Column 13 falls in the block 8 to 15, pixel 1. It fills 8 of the 64 source pixels there: 255
    // / 8 = 31.9, rounded to 32.
    EXPECT_EQ (alphaAt (eighth, 1, 0), 32);
    EXPECT_EQ (rawPixel (eighth, 1, 0).getRed(), 32); // premultiplied white stays white
    EXPECT_EQ (alphaAt (eighth, 0, 0) + alphaAt (eighth, 2, 0), 0);

    // At uneven ratios the ink is kept whole, shared by the pixels the stroke straddles.
    for (const auto& [w, h] : { std::pair { 7, 3 }, std::pair { 13, 5 }, std::pair { 3, 2 } })
    {
        const auto reduced = downscaleByAveraging (stroke, w, h);
        double ink = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ink += alphaAt (reduced, x, y);
        // Each reduced pixel stands for (40 / w) × (8 / h) source pixels, so scaling by that
        // brings the sum back to the stroke's 8 × 255. The 3 percent allow for rounding to whole
        // alphas.
        EXPECT_NEAR (ink * (40.0 / w) * (8.0 / h), 255.0 * 8.0, 0.03 * 255.0 * 8.0) << w << " x " << h;
    }
}

TEST (Grain, OneSpeckPer140SquarePixels)
{
    // 100 × 1 is less than 140 square pixels, so there is not even one speck.
    EXPECT_TRUE (makeGrainSpecks (100, 1, 3, 0.5f).empty());
    EXPECT_TRUE (makeGrainSpecks (0, 500, 3, 0.5f).empty());
    const auto specks = makeGrainSpecks (140, 140, 3, 0.5f);
    ASSERT_EQ (specks.size(), 140u);

    // Alpha, then x, then y, from the seed.
    juce::Random random (3);
    // Each call advances the generator, so these three lines must draw in the same order as the
    // code under test.
    const auto alpha = juce::roundToInt (random.nextFloat() * 0.5f * 255.0f);
    EXPECT_EQ (specks[0].alpha, alpha);
    EXPECT_EQ (specks[0].x, random.nextInt (140));
    EXPECT_EQ (specks[0].y, random.nextInt (140));
    for (const auto& s : specks)
        EXPECT_LE (s.alpha, 128);

    auto image = blank (140, 140);
    juce::Graphics g (image);
    paintGrain (g, 140, 140, 3, 0.5f);
    // A later speck on this pixel could change its alpha, so another seed or size may upset the
    // comparison.
    EXPECT_EQ (image.getPixelAt (specks[0].x, specks[0].y).getAlpha(), specks[0].alpha);
}

TEST (InkRule, SegmentsDotsAndFades)
{
    struct Case
    {
        float width, fade;
        size_t segments;
        int candidates;
        float fadeFraction;
    };
    // The widths fit one segment per 6 units, rounded down, with at least 8: 100 gives 16 and 40
    // gives 8. The fade is a fraction of the width held between 0.05 and 0.49, so 90 of 100
    // becomes 0.49.
    const Case cases[] = {
        { 300.0f, 60.0f, 50, 3, 0.2f },
        { 100.0f, 20.0f, 16, 2, 0.2f },
        { 40.0f, 0.0f, 8, 2, 0.05f },
        { 100.0f, 90.0f, 16, 2, 0.49f },
    };
    for (const auto& c : cases)
    {
        const auto shape = makeInkRuleShape (0xff, 2003, { 10.0f, 20.0f, c.width, 6.0f }, c.fade);
        // One point more than segments; asserted because front and back need a point to read.
        ASSERT_EQ (shape.points.size(), c.segments + 1) << c.width;
        EXPECT_EQ (shape.candidateDots, c.candidates);
        EXPECT_FLOAT_EQ (shape.fade, c.fadeFraction);
        // The rule starts on the left edge at mid-height, 20 + 6 / 2 = 23.
        EXPECT_EQ (shape.points.front(), juce::Point<float> (10.0f, 23.0f));
        EXPECT_FLOAT_EQ (shape.points.back().x, 10.0f + c.width);
        for (const auto& p : shape.points)
            EXPECT_LE (std::abs (p.y - 23.0f), 0.35f);
        // Dots keep clear of the faded start: at width 300 and fade 0.2 none lies within the first
        // 78 units.
        for (const auto& dot : shape.dots)
            EXPECT_GE (dot.centre.x - 10.0f, 1.3f * shape.fade * c.width);
    }

    // No width, or an area that is not finite: nothing at all.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& area : { juce::Rectangle<float> (0.0f, 0.0f, 0.0f, 6.0f), juce::Rectangle<float> (0.0f, 0.0f, -10.0f, 6.0f),
                              juce::Rectangle<float> (nan, 0.0f, 100.0f, 6.0f), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, nan) })
    {
        EXPECT_TRUE (makeInkRuleShape (0xff, 1, area, 10.0f).points.empty());
        auto image = blank (20, 20);
        juce::Graphics g (image);
        drawInkRule (g, 0xffe3cfa9, 1, area, 10.0f);
        EXPECT_EQ (maxAlpha (image), 0);
    }

    auto image = blank (320, 20);
    juce::Graphics g (image);
    drawInkRule (g, 0xffe3cfa9, 2003, { 10.0f, 0.0f, 300.0f, 20.0f }, 40.0f);
    EXPECT_GT (maxAlpha (image, { 150, 8, 20, 4 }), 0x80);
    // The left strip holds only the first two units of the rule, deep inside its 40-unit fade.
    EXPECT_LT (maxAlpha (image, { 0, 0, 12, 20 }), maxAlpha (image, { 150, 0, 20, 20 }) / 4);
}

TEST (LuminanceImage, BrightnessBecomesAlphaAndColourBytesStay)
{
    juce::Image rgb (juce::Image::RGB, 4, 1, true);
    rgb.setPixelAt (0, 0, juce::Colour (128, 128, 128));
    rgb.setPixelAt (1, 0, juce::Colour (100, 100, 100));
    rgb.setPixelAt (2, 0, juce::Colour (200, 50, 10));
    rgb.setPixelAt (3, 0, juce::Colour (0, 0, 0));

    const auto image = encodedAndDecodedLuminance (rgb, 2.0f);
    // rawPixel reads the bytes as PixelARGB, so any other format would make the checks below
    // meaningless.
    ASSERT_EQ (image.getFormat(), juce::Image::ARGB);
    // 128 × 2 = 256 is held at 255, while 100 × 2 = 200 is c8 in the next line.
    EXPECT_EQ (rawPixel (image, 0, 0).getNativeARGB(), 0xff808080u);
    EXPECT_EQ (rawPixel (image, 1, 0).getNativeARGB(), 0xc8646464u);
    EXPECT_EQ (rawPixel (image, 2, 0).getNativeARGB(), 0x9ec8320au); // lum 79: alpha 158 under red 200
    EXPECT_EQ (rawPixel (image, 3, 0).getNativeARGB(), 0x00000000u);

    const char notAnImage[] = "no image here";
    EXPECT_TRUE (loadLuminanceAlphaImage (notAnImage, sizeof (notAnImage), 2.0f).isNull());
    EXPECT_TRUE (loadLuminanceAlphaImage (nullptr, 0, 2.0f).isNull());
}
