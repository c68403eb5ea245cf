/*
 * Checks how the top strip divides its width between the wordmark, the moment strip and the master
 * output, and how it keeps its scaled wordmark between paints. The tests size a strip built by the
 * fixture, then read child bounds or painted pixels.
 */
#include "ImageProbes.h"
#include "MomentTestSupport.h"

#include "ui/editor/V2TopStrip.h"
#include "ui/foundation/SpriteCache.h"

#include <gtest/gtest.h>

namespace
{
    using Rect = juce::Rectangle<int>;

    struct TopFixture
    {
        TopFixture() { presets.ensureFactoryMoments(); }

        // The order matters: presets and strip hold on to what is declared above them, so the
        // strip is built last and destroyed first.
        TestSupport::ParameterHost host;
        PresetManager presets { host.parameters };
        V2TopStrip strip { host.parameters, presets, &host.undoManager };
    };
}

TEST (V2TopStrip, PlacesTheMomentAndTheMasterOutput)
{
    TopFixture f;
    f.strip.setSize (1134, 95);
    EXPECT_EQ (f.strip.masterOut.getBounds(), Rect (902, 0, 200, 95));
    // Centred, as wide as the nearer of the wordmark and the master output leaves it.
    const auto half = std::min (1134 - 32 - 200 - 567, 567 - f.strip.wordmarkPartWidth());
    EXPECT_EQ (f.strip.momentStrip.getBounds(), Rect (567 - half, 0, 2 * half, 95));
    for (const auto& a : f.strip.momentStrip.hitAreas())
    {
        if (a.name == "prev")
        {
            // Hit areas are relative to the moment strip, so its position is added to compare in
            // the top strip's coordinates.
            EXPECT_EQ (a.bounds + f.strip.momentStrip.getPosition(), Rect (482, 38, 28, 35));
        }
    }
    EXPECT_EQ (f.strip.momentStrip.getName(), "momentStrip");
    EXPECT_EQ (f.strip.masterOut.getName(), "masterOut");

    // Narrower than the wordmark's part: both get no width, never a negative one.
    const auto lw = f.strip.wordmarkPartWidth();
    // At lw + 40 only the limits are checked; from lw downwards both widths must be exactly 0.
    for (const auto w : { lw + 40, lw, lw - 30, 0 })
    {
        f.strip.setSize (w, 95);
        SCOPED_TRACE (w);
        EXPECT_GE (f.strip.masterOut.getWidth(), 0);
        EXPECT_GE (f.strip.momentStrip.getWidth(), 0);
        EXPECT_LE (f.strip.masterOut.getRight(), std::max (w, 0));
        if (w <= lw)
        {
            EXPECT_EQ (f.strip.masterOut.getWidth(), 0);
            EXPECT_EQ (f.strip.momentStrip.getWidth(), 0);
        }
    }
}

TEST (V2TopStrip, WordmarkIsResampledOncePerPixelSize)
{
    TopFixture f;
    f.strip.setSize (1134, 95);
    const auto& sprite = getSprite (21);
    ASSERT_TRUE (sprite.image.isValid());
    // Scales the sprite's bounds to a height of 58 units; the paint scale multiplies that, giving
    // 116 pixels at 2.
    const auto s = 58.0f / static_cast<float> (sprite.bounds.getHeight());

    for (const auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto first = TestSupport::paintComponent (f.strip, scale);
        // This copy keeps the pixel data alive, so an equal pointer after the second paint really
        // means the same image.
        const auto cache = f.strip.getWordmarkCache();
        EXPECT_EQ (cache.getWidth(), juce::roundToInt (static_cast<float> (sprite.image.getWidth()) * s * scale));
        EXPECT_EQ (cache.getHeight(), juce::roundToInt (static_cast<float> (sprite.image.getHeight()) * s * scale));

        const auto second = TestSupport::paintComponent (f.strip, scale);
        EXPECT_EQ (f.strip.getWordmarkCache().getPixelData(), cache.getPixelData()); // kept, not redrawn
        EXPECT_TRUE (ImageProbes::samePixels (first, second));

        // The wordmark's ink starts at x 32 and is centred on the bar.
        const auto left = juce::roundToInt (32.0f * scale);
        // Stops 2 pixels short of the ink and leaves out the bottom 6 units; alpha up to 8 is
        // tolerated.
        EXPECT_LE (ImageProbes::maxAlpha (first, { 0, 0, left - 2, first.getHeight() - juce::roundToInt (6 * scale) }), 8);
        EXPECT_GT (ImageProbes::maxAlpha (first, { left, 0, juce::roundToInt (20 * scale), first.getHeight() }), 0);
    }
}
