#include "ImageProbes.h"

#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ImageProbes;

namespace
{
    void paint (juce::Image& image, juce::Rectangle<int> area, juce::uint8 alpha)
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillRect (area);
    }

    // Sheet 3 with only band 2 inked: rows 90 … 101, columns 10 … 189.
    const juce::MemoryBlock& faderSheet()
    {
        static const auto png = [] {
            auto image = blank (200, 128);
            paint (image, { 10, 90, 180, 12 }, 255);
            return pngOf (image);
        }();
        return png;
    }

    const char* testResources (const char* name, int& size)
    {
        static const char notAnImage[] = "not an image at all";
        if (juce::String (name) == "A4fadertracks_png")
        {
            size = static_cast<int> (faderSheet().getSize());
            return static_cast<const char*> (faderSheet().getData());
        }
        if (juce::String (name) == "B1slate_png")
        {
            size = static_cast<int> (sizeof (notAnImage));
            return notAnImage;
        }
        size = 0;
        return nullptr;
    }

    struct SpriteCacheTest : ::testing::Test
    {
        SpriteCacheTest() { setResourceLookup (&testResources); }
        ~SpriteCacheTest() override { setResourceLookup (nullptr); }
    };
}

TEST (SpriteMeasure, BoundsAndBands)
{
    auto empty = blank (40, 30);
    paint (empty, { 3, 3, 5, 5 }, 5); // alpha 5 is not ink
    EXPECT_EQ (measureSprite (empty, 12).bounds, juce::Rectangle<int> (0, 0, 40, 30));

    auto inked = blank (40, 30);
    paint (inked, { 10, 5, 1, 1 }, 6);
    paint (inked, { 20, 8, 1, 1 }, 255);
    EXPECT_EQ (measureSprite (inked, 12).bounds, juce::Rectangle<int> (10, 5, 11, 4));
    EXPECT_TRUE (measureSprite (inked, 12).bands[0].isEmpty());

    // Meter tracks: band 3 is rows 0 … 63, band 4 from row 64; an empty band takes its full rows.
    auto meters = blank (360, 104);
    paint (meters, { 30, 70, 100, 11 }, 200);
    const auto m = measureSprite (meters, 1);
    EXPECT_EQ (m.bands[2], juce::Rectangle<int> (0, 0, 360, 64));
    EXPECT_EQ (m.bands[3], juce::Rectangle<int> (30, 70, 100, 11));

    // Fader tracks: band 1 from row 20 up to 76, band 2 from 76; a band beyond the image is empty.
    auto shortFaders = blank (100, 50);
    paint (shortFaders, { 0, 0, 100, 20 }, 255); // rows 0 … 19 belong to no band
    const auto f = measureSprite (shortFaders, 3);
    EXPECT_EQ (f.bands[0], juce::Rectangle<int> (0, 20, 100, 30));
    EXPECT_TRUE (f.bands[1].isEmpty());
}

TEST (SpriteMeasure, ContentBoxOfTheBoxSheets)
{
    // A frame two pixels thick around (20, 10, 100, 60): the box starts just inside its left
    // and top edges and ends one pixel short of its right and bottom edges.
    auto framed = blank (140, 80);
    {
        juce::Graphics g (framed);
        g.setColour (juce::Colours::white);
        g.drawRect (20, 10, 100, 60, 2);
    }
    EXPECT_EQ (measureSprite (framed, 8).contentBox, juce::Rectangle<int> (22, 12, 95, 55));
    EXPECT_TRUE (measureSprite (framed, 7).contentBox.isEmpty());

    // Too faint to count as a frame (alpha 10), or ink through the centre that leaves no room: the
    // bounds inset by 15 and 10.
    auto faint = blank (140, 80);
    {
        juce::Graphics g (faint);
        g.setColour (juce::Colours::white.withAlpha (juce::uint8 (10)));
        g.drawRect (20, 10, 100, 60, 2);
    }
    EXPECT_EQ (measureSprite (faint, 9).contentBox, juce::Rectangle<int> (35, 20, 70, 40));

    auto cramped = blank (140, 80);
    {
        juce::Graphics g (cramped);
        g.setColour (juce::Colours::white);
        g.drawRect (20, 10, 100, 60, 2);
        g.fillRect (60, 10, 2, 60);
        g.fillRect (69, 10, 2, 60);
    }
    EXPECT_EQ (measureSprite (cramped, 8).contentBox, juce::Rectangle<int> (35, 20, 70, 40));
}

TEST_F (SpriteCacheTest, DrawsABandStretchedAcrossTheSpanAtHalfHeight)
{
    for (float width : { 200.0f, 100.0f })
    {
        auto image = blank (300, 80);
        juce::Graphics g (image);
        g.setColour (juce::Colours::red);
        ASSERT_TRUE (drawSprite (g, 3, juce::Colours::white, 2, 20.0f, width, 40.0f));

        const auto right = 20 + static_cast<int> (width);
        for (int y = 38; y <= 41; ++y)
        {
            EXPECT_EQ (alphaAt (image, 21, y), 255) << y;
            EXPECT_EQ (alphaAt (image, right - 2, y), 255) << y;
        }
        EXPECT_EQ (maxAlpha (image, { 0, 0, 300, 36 }), 0);
        EXPECT_EQ (maxAlpha (image, { 0, 44, 300, 36 }), 0);
        EXPECT_EQ (maxAlpha (image, { 0, 0, 19, 80 }), 0);
        EXPECT_EQ (maxAlpha (image, { right + 1, 0, 300, 80 }), 0);

        // The context's colour is left at the tint.
        g.fillRect (0, 0, 1, 1);
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white);
    }

    // A band the sheet lacks, band 0 and band 5 all take the whole bounds: the same drawing here.
    const auto drawBand = [] (int band) {
        auto image = blank (300, 80);
        juce::Graphics g (image);
        EXPECT_TRUE (drawSprite (g, 3, juce::Colours::white, band, 20.0f, 200.0f, 40.0f));
        return image;
    };
    EXPECT_TRUE (samePixels (drawBand (4), drawBand (2)));
    EXPECT_TRUE (samePixels (drawBand (0), drawBand (2)));
    EXPECT_TRUE (samePixels (drawBand (5), drawBand (2)));
}

TEST_F (SpriteCacheTest, MissingOrUndecodableSheetsAndEmptySpansDrawNothing)
{
    auto image = blank (100, 40);
    juce::Graphics g (image);

    EXPECT_TRUE (getSprite (SpriteIds::noSigil).image.isNull());
    EXPECT_FALSE (drawSprite (g, SpriteIds::noSigil, juce::Colours::white, 0, 0.0f, 50.0f, 20.0f));
    EXPECT_FALSE (drawSprite (g, 3, juce::Colours::white, 2, 0.0f, 0.0f, 20.0f));
    EXPECT_FALSE (drawSprite (g, 3, juce::Colours::white, 2, 0.0f, -5.0f, 20.0f));
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    drawSprite (g, 3, juce::Colours::white, 2, nan, 50.0f, 20.0f);
    drawSprite (g, 3, juce::Colours::white, 2, 0.0f, std::numeric_limits<float>::infinity(), 20.0f);
    drawSprite (g, 3, juce::Colours::white, 2, 0.0f, 50.0f, nan);
    EXPECT_EQ (maxAlpha (image), 0);

    // A sheet that fails to decode is tried once.
    const auto before = getSpriteCacheStats().decodes;
    EXPECT_TRUE (getSprite (12).image.isNull());
    EXPECT_TRUE (getSprite (12).image.isNull());
    EXPECT_EQ (getSpriteCacheStats().decodes, before + 1);
}
