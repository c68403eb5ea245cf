/*
 * Checks the resampler against JUCE's own renderer: the same noise goes through both with one
 * transform, and the pixels may differ by one level at most. The helpers make the noise, draw the
 * reference and find the largest difference, lining the two images up by the resampler's origin
 * and the area's corner. Further tests cover the inputs that give no image, and whether a repeated
 * call keeps its pixels while a moved one makes new ones.
 */
#include "ImageProbes.h"

#include "ui/foundation/ScaledImageResampler.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ImageProbes;

namespace
{
    // Premultiplied noise with every level in every channel: any misplaced sample shows.
    juce::Image noise (juce::Image::PixelFormat format, int w, int h, int seed)
    {
        // The pixels start uncleared, which is fine because the loops below write each one.
        juce::Image image (format, w, h, false, juce::SoftwareImageType());
        // A fixed seed gives the same picture on every run, so a failure can be repeated.
        juce::Random random (seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                // RGB has no alpha to store, so its pixels are opaque and their colours span the
                // full 0 to 255.
                const auto alpha = static_cast<juce::uint8> (format == juce::Image::RGB ? 255 : random.nextInt (256));
                // A premultiplied colour can't exceed its alpha. nextInt excludes its limit, hence
                // the + 1: alpha 100 gives levels 0 to 100, and alpha 0 gives only 0.
                const auto level = [&] { return static_cast<juce::uint8> (random.nextInt (alpha + 1)); };
                const juce::uint8 r = level(), g = level(), b = level();
                image.setPixelAt (x, y, juce::Colour (juce::PixelARGB (alpha, r, g, b)));
            }
        return image;
    }

    // What the renderer draws of `source` through `transform` at high quality, over a transparent
    // ARGB image of `area` (each pixel then holds the fill's sample itself).
    juce::Image drawnThrough (const juce::Image& source, const juce::AffineTransform& transform, juce::Rectangle<int> area)
    {
        auto target = blank (area.getWidth(), area.getHeight());
        juce::Graphics g (target);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The shift comes after the transform, so the area's top left corner lands on the target's
        // pixel (0, 0). For an area at (4, 3), what the transform puts at (4, 3) is drawn at (0,
        // 0).
        g.drawImageTransformed (source, transform.translated (-area.toFloat().getPosition()));
        return target;
    }

    // The largest difference of one channel between the resampled pixels and the drawn ones, inside
    // the resampled image but a pixel away from its edges (where the drawing's antialiased border
    // only partly covers a pixel).
    int largestDifference (const juce::Image& resampled, juce::Point<int> origin, const juce::Image& drawn, juce::Rectangle<int> area,
                           bool alphaOnly)
    {
        int most = 0;
        // An image under three pixels wide or high has no inner pixels, so the result is then 0
        // with nothing compared.
        for (int y = 1; y < resampled.getHeight() - 1; ++y)
            for (int x = 1; x < resampled.getWidth() - 1; ++x)
            {
                // Adding the origin gives the place in the transform's space, and taking off the
                // area's corner gives the drawn pixel. In the glow case the origin is x = 7 and
                // the area starts at 0, so column 1 is compared with drawn column 8.
                const auto want = rawPixel (drawn, origin.x + x - area.getX(), origin.y + y - area.getY());
                const juce::Image::BitmapData data (resampled, x, y, 1, 1);
                const auto* got = data.getPixelPointer (0, 0);
                // A single-channel pixel is one byte, its alpha, so only the drawn alpha has a
                // counterpart.
                if (alphaOnly || resampled.getFormat() == juce::Image::SingleChannel)
                {
                    most = std::max (most, std::abs (got[0] - static_cast<int> (want.getAlpha())));
                    continue;
                }
                // The order of the bytes in an RGB pixel depends on the platform, so they are
                // picked by JUCE's indices; alpha is filled in as 255. ARGB pixels are read as
                // stored, still premultiplied like the drawn ones.
                const auto pixel = resampled.getFormat() == juce::Image::RGB ? juce::PixelARGB (255, got[juce::PixelRGB::indexR], got[juce::PixelRGB::indexG], got[juce::PixelRGB::indexB])
                                                                             : *reinterpret_cast<const juce::PixelARGB*> (got);
                most = std::max ({ most, std::abs (pixel.getRed() - want.getRed()), std::abs (pixel.getGreen() - want.getGreen()),
                                   std::abs (pixel.getBlue() - want.getBlue()), std::abs (pixel.getAlpha() - want.getAlpha()) });
            }
        return most;
    }
}

TEST (ScaledImageResampler, MatchesTheRenderersDrawingThroughTheSameScale)
{
    struct Case
    {
        const char* name;
        juce::Image::PixelFormat format;
        ScaledImageResampler::Channels channels;
        juce::AffineTransform transform;
        juce::Rectangle<int> area;
    };
    constexpr int w = 90, h = 60;
    const Case cases[] = {
        // The fade's zoom about a window's middle, the area smaller than the image.
        { "zoom", juce::Image::ARGB, ScaledImageResampler::Channels::all, juce::AffineTransform::scale (1.0213f, 1.0213f, 45.0f, 30.0f), { 4, 3, 80, 52 } },
        { "opaque zoom", juce::Image::RGB, ScaledImageResampler::Channels::all, juce::AffineTransform::scale (1.037f, 1.037f, 45.0f, 30.0f), { 0, 0, 90, 60 } },
        // A glow copy's alpha: scaled up about a point, at a fraction of a pixel.
        { "glow", juce::Image::ARGB, ScaledImageResampler::Channels::alphaOnly, juce::AffineTransform::translation (10.3f, 7.6f).scaled (1.09f, 1.09f, 50.0f, 40.0f), { 0, 0, 140, 100 } },
        { "mask", juce::Image::SingleChannel, ScaledImageResampler::Channels::all, juce::AffineTransform::scale (2.3f, 1.7f).translated (-5.4f, 2.2f), { 0, 0, 200, 110 } },
        { "reduced", juce::Image::RGB, ScaledImageResampler::Channels::all, juce::AffineTransform::scale (0.61f, 0.83f).translated (3.7f, 1.1f), { 0, 0, 64, 64 } },
    };

    // A new resampler for each case keeps an earlier image from standing in for a later one.
    for (const auto& c : cases)
    {
        const auto source = noise (c.format, w, h, 17);
        ScaledImageResampler resampler;
        ASSERT_TRUE (resampler.resample (source, c.transform, c.area, c.channels)) << c.name;
        const auto& image = resampler.image();
        EXPECT_EQ (image.getFormat(), c.channels == ScaledImageResampler::Channels::alphaOnly ? juce::Image::SingleChannel : c.format) << c.name;

        // The pixels whose centres lie inside the transformed image, within the area.
        const auto placed = juce::Rectangle<float> (static_cast<float> (w), static_cast<float> (h)).transformedBy (c.transform);
        // Pixel i has its centre at i + 0.5, so the first one at or past an edge is ceil (edge -
        // 0.5); on the right and bottom that gives the exclusive end. The reduced case spans x
        // from 3.7 to 58.6, giving 4 and 59: columns 4 to 58.
        const auto reached = juce::Rectangle<int>::leftTopRightBottom (
            static_cast<int> (std::ceil (placed.getX() - 0.5f)), static_cast<int> (std::ceil (placed.getY() - 0.5f)),
            static_cast<int> (std::ceil (placed.getRight() - 0.5f)), static_cast<int> (std::ceil (placed.getBottom() - 0.5f)));
        EXPECT_EQ (image.getBounds() + resampler.origin(), reached.getIntersection (c.area)) << c.name;

        const auto drawn = drawnThrough (source, c.transform, c.area);
        // One level is left for the two ways of rounding; a sample taken from the wrong place in
        // the noise would usually differ by far more.
        EXPECT_LE (largestDifference (image, resampler.origin(), drawn, c.area, c.channels == ScaledImageResampler::Channels::alphaOnly), 1)
            << c.name;
    }
}

TEST (ScaledImageResampler, RefusesWhatItCannotResampleAndMakesNothingOutsideTheArea)
{
    const auto source = noise (juce::Image::ARGB, 20, 10, 3);
    const auto inf = std::numeric_limits<float>::infinity();
    // Each row spoils one thing. The sliver is 0.3 pixels high, from 4.6 to 4.9, between the
    // centres at 4.5 and 5.5, so it covers no pixel centre.
    const struct
    {
        const char* name;
        juce::Image image;
        juce::AffineTransform transform;
    } cases[] = {
        { "null image", {}, {} },
        { "rotated", source, juce::AffineTransform::rotation (0.3f) },
        { "mirrored", source, juce::AffineTransform::scale (-1.0f, 1.0f) },
        { "flattened", source, juce::AffineTransform::scale (0.0f, 1.0f) },
        { "not finite", source, juce::AffineTransform::translation (inf, 0.0f) },
        { "beyond the area", source, juce::AffineTransform::translation (500.0f, 0.0f) },
        { "a sliver between two pixel centres", source, juce::AffineTransform::scale (1.0f, 0.03f).translated (0.0f, 4.6f) },
    };
    for (const auto& c : cases)
    {
        ScaledImageResampler resampler;
        // A successful call comes first so that there is an image to lose; without it, the null
        // check below would pass on a resampler that had never made one.
        ASSERT_TRUE (resampler.resample (source, {}, { 0, 0, 50, 50 }, ScaledImageResampler::Channels::all));
        EXPECT_FALSE (resampler.resample (c.image, c.transform, { 0, 0, 50, 50 }, ScaledImageResampler::Channels::all)) << c.name;
        EXPECT_TRUE (resampler.image().isNull()) << c.name;
    }
}

TEST (ScaledImageResampler, AnotherPlaceResamplesAgainAndTheSameOneKeepsTheImage)
{
    // A ramp along x: where the image lands decides each pixel's level.
    juce::Image ramp (juce::Image::SingleChannel, 64, 4, false, juce::SoftwareImageType());
    // The levels rise by 4 a column and end at 63 * 4 = 252, which still fits in a byte.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x)
            ramp.setPixelAt (x, y, juce::Colours::white.withAlpha (static_cast<juce::uint8> (x * 4)));

    ScaledImageResampler resampler;
    const juce::Rectangle<int> area (0, 0, 100, 10);
    // Reads the same place, column 20 of the area, wherever the image begins. Moved by 0.75, the
    // image starts at column 1, so its own column 19 is read. The check is an EXPECT because an
    // ASSERT can't return from a lambda that gives a value.
    const auto at = [&] (float x) {
        EXPECT_TRUE (resampler.resample (ramp, juce::AffineTransform::scale (1.5f).translated (x, 0.0f), area, ScaledImageResampler::Channels::all));
        return resampler.image().getPixelAt (20 - resampler.origin().x, 2).getAlpha();
    };
    const auto first = at (0.0f);
    // Only the address is kept, to compare with the one after the repeated call; nothing is read
    // through it.
    const auto* pixels = juce::Image::BitmapData (resampler.image(), juce::Image::BitmapData::readOnly).data;
    EXPECT_EQ (at (0.0f), first);
    EXPECT_EQ (juce::Image::BitmapData (resampler.image(), juce::Image::BitmapData::readOnly).data, pixels);
    // Column 20's centre, 20.5, falls at 13.67 in the source before the move and at 13.17 after
    // it.
    EXPECT_NEAR (at (0.75f), first - 2, 1); // half a source pixel to the right: half a step of 4 lower
}
