#include "ui/foundation/DirectPixels.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
    constexpr int width = 61, height = 47;

    // A target with something under every pixel: what a blend leaves shows.
    juce::Image backdrop()
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        std::mt19937 random (7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random())).withAlpha (static_cast<juce::uint8> (random() % 256)));
        return image;
    }

    juce::Image source (juce::Image::PixelFormat format, int w, int h)
    {
        juce::Image image (format, w, h, true, juce::SoftwareImageType());
        std::mt19937 random (11);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random())).withAlpha (static_cast<juce::uint8> (random() % 256)));
        return image;
    }

    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                count += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() ? 1 : 0;
        return count;
    }

    // A drawing state: the transform, clip and opacity the drawing meets, the device pixels per
    // unit, and whether it allows the direct image copy and the direct squares.
    struct State
    {
        const char* name;
        std::function<void (juce::Graphics&)> set;
        float scale;
        bool copies, fills;
        bool layer = false; // drawn inside a transparency layer, composited at the end
    };

    const State states[] = {
        { "plain", [] (juce::Graphics&) {}, 1.0f, true, true },
        { "whole-pixel origin", [] (juce::Graphics& g) { g.setOrigin (3, -2); }, 1.0f, true, true },
        { "clip with a hole",
          [] (juce::Graphics& g) {
              g.reduceClipRegion (2, 3, 50, 40);
              g.excludeClipRegion ({ 10, 10, 7, 9 });
          },
          1.0f, true, true },
        { "twice the pixels", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (2.0f).translated (1.0f, 3.0f)); }, 2.0f,
          true, true },
        { "twice the pixels, clip with a hole",
          [] (juce::Graphics& g) {
              g.addTransform (juce::AffineTransform::scale (2.0f));
              g.excludeClipRegion ({ 5, 5, 4, 3 });
          },
          2.0f, true, true },
        { "inside a transparency layer",
          [] (juce::Graphics& g) {
              g.reduceClipRegion (4, 4, 40, 30);
              g.beginTransparencyLayer (0.5f);
          },
          1.0f, true, true, true },
        // An image undoing the scale is still copied onto whole pixels; squares are not whole pixels.
        { "a fractional scale", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.6f)); }, 1.6f, true, false },
        // The lowest quality copies an image onto whole pixels from anywhere; squares need whole pixels.
        { "a half-pixel offset", [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::translation (0.5f, 0.0f)); }, 1.0f, true,
          false },
        { "a clip along a path",
          [] (juce::Graphics& g) {
              juce::Path p;
              p.addEllipse (3.0f, 3.0f, 40.0f, 30.0f);
              g.reduceClipRegion (p);
          },
          1.0f, false, false },
        { "an empty clip", [] (juce::Graphics& g) { g.reduceClipRegion (0, 0, 0, 0); }, 1.0f, true, true },
    };

    // Draws with the renderer's own calls into one copy of the backdrop and directly into another
    // (falling back to the renderer where the direct drawing declines, as its callers do); the
    // two must hold the same pixels, and the direct drawing must decline exactly where expected.
    void expectSamePixels (const State& state, bool takes, const std::function<void (juce::Graphics&)>& own,
                           const std::function<bool (juce::Graphics&)>& direct)
    {
        SCOPED_TRACE (state.name);
        auto expected = backdrop();
        auto actual = backdrop();
        {
            juce::Graphics g (expected);
            state.set (g);
            own (g);
            if (state.layer)
                g.endTransparencyLayer();
        }
        bool took = false;
        {
            juce::Graphics g (actual);
            state.set (g);
            took = direct (g);
            if (! took)
                own (g);
            if (state.layer)
                g.endTransparencyLayer();
        }
        EXPECT_EQ (took, takes);
        EXPECT_EQ (differingPixels (expected, actual), 0);
    }

    // The image drawn through `t` at the lowest resampling quality, as the buffers draw theirs, by
    // the renderer and by the direct copy.
    void expectSameLowQualityCopy (const State& state, bool takes, const juce::Image& image, const juce::AffineTransform& t)
    {
        expectSamePixels (
            state, takes,
            [&] (juce::Graphics& g) {
                g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                g.drawImageTransformed (image, t);
            },
            [&] (juce::Graphics& g) {
                g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
                return DirectPixels::copyImage (g, image, t);
            });
    }
}

TEST (DirectPixels, AnImageCopyGivesTheRenderersPixelsOrDeclines)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        SCOPED_TRACE (format == juce::Image::RGB ? "RGB source" : "ARGB source");
        // Wider than the target on one side and reaching past it on the other: the copy clips.
        for (const auto place : { juce::Point<float> (-5.0f, 4.0f), juce::Point<float> (20.0f, 30.0f) })
        {
            const auto image = source (format, 53, 29);
            for (const auto& state : states)
            {
                // The image's pixels onto device pixels, as the buffers draw theirs.
                const auto t = juce::AffineTransform::scale (1.0f / state.scale).translated (place / state.scale);
                expectSameLowQualityCopy (state, state.copies, image, t);
            }
        }
    }
}

TEST (DirectPixels, AnImageCopyAtFractionalPlacesRoundsAsTheRendererDoesAndLeavesTranslucencyToIt)
{
    const auto image = source (juce::Image::RGB, 20, 10);
    const State plain { "plain", [] (juce::Graphics&) {}, 1.0f, true, true };
    // A translation within the renderer's tolerance of whole pixels, at the lowest quality.
    for (const auto place : { juce::AffineTransform::translation (3.49f, 2.51f), juce::AffineTransform::translation (3.5f, -0.5f),
                              juce::AffineTransform::scale (1.001f).translated (2.2f, 1.7f) })
        expectSameLowQualityCopy (plain, true, image, place);

    // A faded copy, and a fractional place at the usual quality, are the renderer's.
    const State faded { "faded", [] (juce::Graphics& g) { g.setOpacity (0.5f); }, 1.0f, false, false };
    const State quality { "medium quality", [] (juce::Graphics&) {}, 1.0f, false, false };
    const auto fractional = juce::AffineTransform::translation (3.4f, 2.0f);
    expectSamePixels (
        faded, false, [&] (juce::Graphics& g) { g.drawImageTransformed (image, fractional); },
        [&] (juce::Graphics& g) { return DirectPixels::copyImage (g, image, fractional); });
    expectSamePixels (
        quality, false, [&] (juce::Graphics& g) { g.drawImageTransformed (image, fractional); },
        [&] (juce::Graphics& g) { return DirectPixels::copyImage (g, image, fractional); });
}

TEST (DirectPixels, UnitSquaresGiveTheRenderersPixelsOrDecline)
{
    // Squares inside, on the edges of and outside the area and the target, one given twice (a
    // repeated square blends twice), in translucent and opaque colours.
    const std::vector<juce::Point<int>> points { { 0, 0 }, { 1, 0 }, { 5, 7 }, { 5, 7 }, { 29, 21 }, { 30, 22 }, { 60, 46 }, { -1, 3 }, { 12, 40 } };
    const juce::Rectangle<int> area (0, 0, 30, 23);
    for (const auto colour : { juce::Colour (0x1affffffu), juce::Colour (0xff336699u) })
        for (const auto offset : { juce::Point<int> (0, 0), juce::Point<int> (-3, 2) })
            for (const auto& state : states)
                expectSamePixels (
                    state, state.fills,
                    [&] (juce::Graphics& g) {
                        g.setColour (colour);
                        for (const auto p : points)
                            if (area.contains (p + offset))
                                g.fillRect (p.x + offset.x, p.y + offset.y, 1, 1);
                    },
                    [&] (juce::Graphics& g) {
                        g.setColour (colour);
                        return DirectPixels::fillUnitSquares (g, points, offset, area);
                    });
}

TEST (DirectPixels, AnotherKindOfContextIsLeftToItself)
{
    // A vector context is no software renderer: nothing is drawn directly.
    juce::MemoryOutputStream stream;
    juce::LowLevelGraphicsPostScriptRenderer context (stream, "t", 10, 10);
    juce::Graphics g (context);
    EXPECT_FALSE (DirectPixels::copyImage (g, source (juce::Image::RGB, 4, 4), {}));
    EXPECT_FALSE (DirectPixels::fillUnitSquares (g, { { 1, 1 } }, {}, { 0, 0, 10, 10 }));
}
