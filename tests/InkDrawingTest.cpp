/*
 * Tests hand-drawn strokes, arcs and boxes through two views: the pixels they leave and the
 * counters of the ink cache. That cache is shared by the whole process and outlives a test, so the
 * tests mostly compare counters with a reading taken just before. Line and arc entries are counted
 * apart, and renders separately from both, since an entry can be stored without rendering
 * anything.
 */
#include "ImageProbes.h"

#include "ui/foundation/InkDrawing.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ImageProbes;

namespace
{
    const InkStrokeStyle pen {};
    // Alpha 0x73 is partly transparent, so the colour test can tell the context's alpha from full
    // opacity.
    const juce::Colour inkColour (0x73e3cfa9);

    template <typename Draw>
    juce::Image drawn (int w, int h, Draw&& draw)
    {
        auto image = blank (w, h);
        juce::Graphics g (image);
        // The ink functions take no colour argument; they use the one set on the context.
        g.setColour (inkColour);
        draw (g);
        return image;
    }

    // A fixed seed gives two boxes the same pen irregularities, so any difference between them
    // comes from the geometry.
    juce::Image box (juce::Rectangle<float> area, float radius, int seed = 9)
    {
        return drawn (60, 60, [&] (juce::Graphics& g) { drawInkBox (g, seed, pen, area, radius); });
    }
}

TEST (InkDrawing, AStrokeIsRenderedOnceAndSharedByEqualStrokesAnywhere)
{
    const auto before = getInkCacheStats();
    const auto first = drawn (400, 40, [] (auto& g) { drawInkStroke (g, 8101, pen, { 20.0f, 20.0f }, { 320.0f, 20.0f }); });
    const auto afterFirst = getInkCacheStats();
    // The count rises only if no earlier test has drawn an equal stroke, so keep seed 8101 to this
    // one.
    EXPECT_EQ (afterFirst.renders, before.renders + 1);
    EXPECT_EQ (afterFirst.lineEntries, before.lineEntries + 1);

    const auto again = drawn (400, 40, [] (auto& g) { drawInkStroke (g, 8101, pen, { 20.0f, 20.0f }, { 320.0f, 20.0f }); });
    EXPECT_TRUE (samePixels (first, again));

    // Elsewhere, and less than a quarter unit off in direction: the same entry.
    drawn (400, 40, [] (auto& g) { drawInkStroke (g, 8101, pen, { 50.0f, 10.0f }, { 350.1f, 10.1f }); });
    EXPECT_EQ (getInkCacheStats().renders, afterFirst.renders);
    EXPECT_EQ (getInkCacheStats().lineEntries, afterFirst.lineEntries);
}

TEST (InkDrawing, ShortLinesStoreNothingAndWidthZeroStoresAnEmptyEntry)
{
    const auto before = getInkCacheStats();
    const auto shortLine = drawn (20, 20, [] (auto& g) { drawInkStroke (g, 1, pen, { 5.0f, 5.0f }, { 5.7f, 5.0f }); });
    // A length of 0.7 is too short to draw or to store.
    EXPECT_EQ (maxAlpha (shortLine), 0);
    EXPECT_EQ (getInkCacheStats().lineEntries, before.lineEntries);

    auto noWidth = pen;
    noWidth.width = 0.0f;
    const auto empty = drawn (60, 20, [&] (auto& g) { drawInkStroke (g, 1, noWidth, { 5.0f, 10.0f }, { 55.0f, 10.0f }); });
    EXPECT_EQ (maxAlpha (empty), 0);
    EXPECT_EQ (getInkCacheStats().lineEntries, before.lineEntries + 1);
    // The empty entry is stored without a render, so the two counters part here.
    EXPECT_EQ (getInkCacheStats().renders, before.renders);
}

TEST (InkDrawing, AFullLineCacheEmptiesWholeAndLeavesTheArcs)
{
    auto image = blank (8, 8);
    juce::Graphics g (image);
    // Puts an arc in the cache first, so that there is something the emptying could wrongly take
    // along.
    drawInkArc (g, 3, pen, { 4.0f, 4.0f }, 3.0f, 0.0f, 2.0f);
    const auto arcs = getInkCacheStats().arcEntries;

    // A new seed makes each stroke a new entry. The bound of 2000 ends the loop even if the count
    // never reaches the limit.
    for (int i = 0; getInkCacheStats().lineEntries < static_cast<int> (maxInkCacheEntries) && i < 2000; ++i)
        drawInkStroke (g, 20000 + i, pen, { 0.0f, 0.0f }, { 2.0f, 0.0f });
    ASSERT_EQ (getInkCacheStats().lineEntries, static_cast<int> (maxInkCacheEntries));

    drawInkStroke (g, 5, pen, { 0.0f, 0.0f }, { 3.0f, 0.0f });
    // The stroke that finds the cache full clears all lines and then stores itself, leaving one.
    EXPECT_EQ (getInkCacheStats().lineEntries, 1);
    EXPECT_EQ (getInkCacheStats().arcEntries, arcs);
}

TEST (InkDrawing, TheStrokeTakesTheContextsColourScaledByItsOwnAlpha)
{
    const auto image = drawn (400, 40, [] (auto& g) { drawInkStroke (g, 7511, pen, { 20.0f, 20.0f }, { 320.0f, 20.0f }); });
    // The strongest pixel is used because premultiplied colour loses precision at low alpha.
    const auto most = mostOpaque (image);
    const auto colour = image.getPixelAt (most.x, most.y);
    EXPECT_LE (colour.getAlpha(), 0x73);
    // The stroke's own alpha only scales the context's 0x73 down, and even the densest ink may
    // fall a little short of it.
    EXPECT_GE (colour.getAlpha(), 0x60);
    EXPECT_NEAR (colour.getRed(), 0xe3, 2);
    EXPECT_NEAR (colour.getGreen(), 0xcf, 2);
    EXPECT_NEAR (colour.getBlue(), 0xa9, 2);

    // The ink lies along the line and nowhere else.
    EXPECT_GT (maxAlpha (image, { 100, 17, 1, 7 }), 0x30);
    EXPECT_EQ (maxAlpha (image, { 0, 0, 400, 14 }), 0);
    // The stroke ends at x = 320, ten pixels before this area.
    EXPECT_EQ (maxAlpha (image, { 330, 0, 70, 40 }), 0);
}

TEST (InkDrawing, AnArcRunsClockwiseFromTwelveOClock)
{
    // Radius 10 about (20, 20), from 0 to π/2: from (20, 10) to (30, 20).
    const auto image = drawn (40, 40, [] (auto& g) {
        drawInkArc (g, 4, pen, { 20.0f, 20.0f }, 10.0f, 0.0f, juce::MathConstants<float>::halfPi);
    });
    EXPECT_GT (maxAlpha (image, { 19, 8, 3, 4 }), 0x18);
    EXPECT_GT (maxAlpha (image, { 28, 19, 4, 3 }), 0x18);
    // The middle of the arc, at 45 degrees: 20 + 7.07 across and 20 - 7.07 down, about (27, 13).
    EXPECT_GT (maxAlpha (image, { 26, 12, 3, 3 }), 0x30);
    // Nothing to the left or below, where an arc running the other way or starting at three
    // o'clock would show.
    EXPECT_EQ (maxAlpha (image, { 0, 0, 15, 40 }), 0);
    EXPECT_EQ (maxAlpha (image, { 0, 25, 40, 15 }), 0);
}

TEST (InkDrawing, Boxes)
{
    // The corner radius is limited to half the shorter side: 10 on a 12-wide box is 6.
    const juce::Rectangle<float> narrow (20.0f, 10.0f, 12.0f, 40.0f);
    EXPECT_TRUE (samePixels (box (narrow, 10.0f), box (narrow, 6.0f)));
    // A radius of 5 does look different, so the equality above is not true of just any radius.
    EXPECT_FALSE (samePixels (box (narrow, 10.0f), box (narrow, 5.0f)));

    // A box only 1.5 wide draws nothing.
    EXPECT_EQ (maxAlpha (box ({ 10.0f, 5.0f, 1.5f, 50.0f }, 0.0f)), 0);

    // Square corners are four strokes and no arc.
    const auto before = getInkCacheStats();
    // A radius of 0.5 counts as square. The seed differs from that of the boxes above, so the four
    // strokes are new entries.
    const auto square = box ({ 10.0f, 10.0f, 40.0f, 30.0f }, 0.5f, 10);
    EXPECT_EQ (getInkCacheStats().arcEntries, before.arcEntries);
    EXPECT_EQ (getInkCacheStats().lineEntries, before.lineEntries + 4);
    // Samples the top side around (30, 10), then the right side around (50, 25).
    EXPECT_GT (maxAlpha (square, { 28, 8, 4, 4 }), 0);
    EXPECT_GT (maxAlpha (square, { 48, 23, 4, 4 }), 0);
}

TEST (InkDrawing, CoordinatesThatAreNotFiniteDrawNothingAndStoreNothing)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    using P = juce::Point<float>;
    const std::function<void (juce::Graphics&)> draws[] = {
        [] (auto& g) { drawInkStroke (g, 1, pen, P (nan, 0.0f), P (10.0f, 0.0f)); },
        [] (auto& g) { drawInkStroke (g, 1, pen, P (0.0f, 0.0f), P (inf, 0.0f)); },
        [] (auto& g) { drawInkStroke (g, 1, pen, P (-inf, 0.0f), P (0.0f, 5.0f)); },
        [] (auto& g) { drawInkArc (g, 1, pen, P (10.0f, 10.0f), inf, 0.0f, 1.0f); },
        [] (auto& g) { drawInkArc (g, 1, pen, P (10.0f, 10.0f), 5.0f, nan, 1.0f); },
        [] (auto& g) { drawInkArc (g, 1, pen, P (10.0f, 10.0f), 5.0f, 0.0f, -inf); },
        [] (auto& g) { drawInkBox (g, 1, pen, { nan, 0.0f, 10.0f, 10.0f }, 3.0f); },
        [] (auto& g) { drawInkBox (g, 1, pen, { 0.0f, 0.0f, inf, 10.0f }, 0.0f); },
    };
    for (size_t i = 0; i < std::size (draws); ++i)
    {
        // Read anew for each case, so that one failure does not carry over into the next.
        const auto before = getInkCacheStats();
        const auto image = drawn (20, 20, draws[i]);
        EXPECT_EQ (maxAlpha (image), 0) << i;
        EXPECT_EQ (getInkCacheStats().lineEntries, before.lineEntries) << i;
        EXPECT_EQ (getInkCacheStats().arcEntries, before.arcEntries) << i;
    }

    // Widths that are not finite or would need an image beyond 16384 pixels store an empty entry.
    for (float width : { inf, nan, 1.0e30f })
    {
        auto style = pen;
        style.width = width;
        EXPECT_EQ (maxAlpha (drawn (20, 20, [&] (auto& g) { drawInkStroke (g, 3, style, { 0.0f, 10.0f }, { 20.0f, 10.0f }); })), 0) << width;
    }
    // Here the length alone goes past the limit, with an ordinary pen.
    EXPECT_EQ (maxAlpha (drawn (20, 20, [] (auto& g) { drawInkStroke (g, 3, pen, { 0.0f, 10.0f }, { 20000.0f, 10.0f }); })), 0);

    // A pen of no or negative dryness still draws, and ends.
    for (float dryness : { 0.0f, -1.0f })
    {
        auto style = pen;
        style.dryness = dryness;
        const auto image = drawn (320, 20, [&] (auto& g) { drawInkStroke (g, 2, style, { 10.0f, 10.0f }, { 310.0f, 10.0f }); });
        EXPECT_GT (maxAlpha (image), 0) << dryness;
    }
}
