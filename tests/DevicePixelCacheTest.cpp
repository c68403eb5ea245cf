#include "ComponentProbes.h"
#include "ImageProbes.h"

#include "ui/foundation/DevicePixelCache.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ImageProbes;

namespace
{
    constexpr float editorScale = 1814.0f / 1134.0f;

    // Stripes one unit wide: at a fractional scale their edges are blended into the buffer once,
    // and a resampling draw of the buffer would blend them again.
    struct Striped : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            for (int x = 0; x < getWidth(); x += 2)
            {
                g.setColour (colour);
                g.fillRect (x, 0, 1, getHeight());
            }
        }
        juce::Colour colour = juce::Colours::black;
        int paints = 0;
    };

    // A 60 x 40 unit root painted whole under the largest window's scale.
    juce::Image paintScaled (juce::Component& root)
    {
        auto image = blank (juce::roundToInt (60 * editorScale), juce::roundToInt (40 * editorScale));
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (editorScale));
        root.paintEntireComponent (g, false);
        return image;
    }

    struct Holder
    {
        Holder()
        {
            parent.setBounds (0, 0, 60, 40);
            parent.addAndMakeVisible (child);
            child.setBounds (7, 5, 31, 17);
            child.setCachedComponentImage (cache = new DevicePixelCache (child));
        }

        juce::Image paint() { return paintScaled (parent); }

        juce::Component parent;
        Striped child;
        DevicePixelCache* cache = nullptr;
    };

    struct Filled : juce::Component
    {
        explicit Filled (juce::Colour c) : colour (c) {}
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.fillAll (colour);
        }
        juce::Colour colour;
        int paints = 0;
    };

    // A buffered face in a window, an overlay over it that holds a card, and two badges on the
    // face that the overlay partly covers, one below it and one above; the overlay is kept out of
    // the face's buffer.
    struct Overlaid
    {
        explicit Overlaid (bool buffered)
        {
            window.setBounds (0, 0, 60, 40);
            window.setVisible (true);
            window.addAndMakeVisible (face);
            face.setBounds (window.getLocalBounds());
            if (buffered)
                face.setCachedComponentImage (cache = new DevicePixelCache (face));
            face.addAndMakeVisible (overlay);
            overlay.setBounds (10, 10, 30, 20);
            overlay.addAndMakeVisible (card);
            card.setBounds (5, 5, 10, 10);
            face.addAndMakeVisible (above);
            above.setBounds (36, 12, 8, 8);
            face.addAndMakeVisible (below, 0);
            below.setBounds (36, 22, 8, 8);
            DevicePixelCache::keepOutOfParentBuffer (overlay);
        }

        juce::Image paint() { return paintScaled (window); }

        // The colour painted at a point in window units.
        static juce::Colour at (const juce::Image& image, int x, int y)
        {
            return image.getPixelAt (juce::roundToInt (static_cast<float> (x) * editorScale), juce::roundToInt (static_cast<float> (y) * editorScale));
        }

        juce::Component window;
        Filled face { juce::Colours::blue }, overlay { juce::Colours::green }, card { juce::Colours::white },
            below { juce::Colours::yellow }, above { juce::Colours::magenta };
        DevicePixelCache* cache = nullptr;
    };
}

TEST (DevicePixelCache, TheBufferIsMadeAtTheDeviceScaleAndCopiedUnchangedOntoTheParent)
{
    Holder h;
    const auto painted = h.paint();
    const auto& buffer = h.cache->getImage();

    ASSERT_EQ (buffer.getWidth(), juce::roundToInt (31 * editorScale));
    ASSERT_EQ (buffer.getHeight(), juce::roundToInt (17 * editorScale));

    const int left = juce::roundToInt (7 * editorScale), top = juce::roundToInt (5 * editorScale);
    for (int y = 0; y < buffer.getHeight(); ++y)
        for (int x = 0; x < buffer.getWidth(); ++x)
            ASSERT_EQ (painted.getPixelAt (left + x, top + y), buffer.getPixelAt (x, y)) << x << ", " << y;
}

TEST (DevicePixelCache, PaintsTheComponentOnlyWhenInvalidatedAndReleasesItsImage)
{
    Holder h;
    h.paint();
    h.paint();
    EXPECT_EQ (h.child.paints, 1);

    h.child.colour = juce::Colours::red;
    h.child.repaint();
    const auto painted = h.paint();
    EXPECT_EQ (h.child.paints, 2);
    EXPECT_EQ (painted.getPixelAt (juce::roundToInt (7 * editorScale), juce::roundToInt (5 * editorScale) + 1).getRed(), 255);

    h.cache->releaseResources();
    EXPECT_TRUE (h.cache->getImage().isNull());
    h.paint();
    EXPECT_EQ (h.child.paints, 3);
}

TEST (DevicePixelCache, AKeptOutChildPaintsOverTheBufferAndItsRepaintsReachTheWindowPastIt)
{
    Overlaid o (true);
    auto painted = o.paint();
    EXPECT_EQ (Overlaid::at (painted, 12, 12), juce::Colours::green);
    EXPECT_EQ (Overlaid::at (painted, 20, 20), juce::Colours::white);
    EXPECT_EQ (Overlaid::at (painted, 5, 5), juce::Colours::blue);
    // The face's other children keep their order around it.
    EXPECT_EQ (Overlaid::at (painted, 38, 24), juce::Colours::green);
    EXPECT_EQ (Overlaid::at (painted, 42, 24), juce::Colours::yellow);
    EXPECT_EQ (Overlaid::at (painted, 38, 14), juce::Colours::magenta);
    // The buffer holds the face alone.
    EXPECT_EQ (o.cache->getImage().getPixelAt (juce::roundToInt (12 * editorScale), juce::roundToInt (12 * editorScale)), juce::Colours::blue);

    const ComponentProbes::ScopedRepaintRecord windowRepaints (o.window);
    o.overlay.colour = juce::Colours::red;
    o.overlay.repaint();
    o.card.colour = juce::Colours::black;
    o.card.repaint (2, 3, 4, 5);
    painted = o.paint();
    EXPECT_EQ (o.face.paints, 1);
    EXPECT_EQ (o.overlay.paints, 2);
    EXPECT_EQ (Overlaid::at (painted, 12, 12), juce::Colours::red);
    EXPECT_EQ (Overlaid::at (painted, 20, 20), juce::Colours::black);
    EXPECT_EQ (windowRepaints.recorder->areas,
               (std::vector<juce::Rectangle<int>> { { 10, 10, 30, 20 }, { 17, 18, 4, 5 } }));

    // Hidden, it leaves the face as the buffer holds it; the face's own repaints paint it again.
    o.overlay.setVisible (false);
    painted = o.paint();
    EXPECT_EQ (Overlaid::at (painted, 12, 12), juce::Colours::blue);
    o.face.repaint();
    o.paint();
    EXPECT_EQ (o.face.paints, 3);
}

TEST (DevicePixelCache, AKeptOutChildOfAnUnbufferedParentPaintsInItsPlace)
{
    Overlaid o (false);
    const ComponentProbes::ScopedRepaintRecord windowRepaints (o.window);
    const auto painted = o.paint();
    EXPECT_EQ (Overlaid::at (painted, 12, 12), juce::Colours::green);
    EXPECT_EQ (Overlaid::at (painted, 38, 24), juce::Colours::green);
    EXPECT_EQ (Overlaid::at (painted, 38, 14), juce::Colours::magenta);

    o.overlay.repaint();
    EXPECT_EQ (windowRepaints.recorder->areas, (std::vector<juce::Rectangle<int>> { { 10, 10, 30, 20 } }));
}

TEST (DevicePixelCache, AFadeOrAMoveThatKeepsThePictureDrawsTheBufferAgainWithoutPaintingIt)
{
    Holder h;
    const auto opaque = h.paint();
    const auto left = juce::roundToInt (7 * editorScale), top = juce::roundToInt (5 * editorScale);
    ASSERT_EQ (opaque.getPixelAt (left, top).getAlpha(), 255);

    {
        const DevicePixelCache::KeepPicture keep (h.child);
        h.child.setAlpha (0.5f);
        h.child.setTransform (juce::AffineTransform::translation (0.0f, 2.0f));
    }
    auto painted = h.paint();
    EXPECT_EQ (h.child.paints, 1);
    EXPECT_NEAR (painted.getPixelAt (left, top + juce::roundToInt (2 * editorScale)).getAlpha(), 128, 1);

    {
        const DevicePixelCache::KeepPicture keep (h.child);
        h.child.setAlpha (0.0f);
    }
    painted = h.paint();
    EXPECT_EQ (maxAlpha (painted), 0);

    h.child.setAlpha (1.0f);
    h.paint();
    EXPECT_EQ (h.child.paints, 2);
}

TEST (DevicePixelCache, AnOwnerItsChildrenCoverKeepsItsBufferWithoutAlpha)
{
    struct Filled : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
    };
    juce::Component root, owner;
    Filled child;
    root.setBounds (0, 0, 30, 20);
    root.addAndMakeVisible (owner);
    owner.setBounds (root.getLocalBounds());
    owner.addAndMakeVisible (child);
    child.setBounds (owner.getLocalBounds());
    auto* cache = new DevicePixelCache (owner, true);
    owner.setCachedComponentImage (cache);

    // 30 x 20 units at 1.6 are a whole 48 x 32 pixels.
    auto image = blank (48, 32);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (1.6f));
        root.paintEntireComponent (g, false);
    }
    EXPECT_EQ (cache->getImage().getFormat(), juce::Image::RGB);
    EXPECT_EQ (image.getPixelAt (47, 31), juce::Colours::orange);
}

// An opaque owner whose drawing covers the buffer's last column only in part (an image drawn at
// twice its size leaves a share of its right edge pixels): a fresh buffer holds there what the
// drawing leaves over black, never what its memory held before (under the sanitizers a new block
// comes filled with 0xbe; a block of white is freed just before for the allocator to hand back).
TEST (DevicePixelCache, AnOpaqueOwnersPartlyPaintedEdgeHoldsNothingTheMemoryHeldBefore)
{
    struct Pictured : juce::Component
    {
        Pictured()
        {
            setOpaque (true);
            picture.clear (picture.getBounds(), juce::Colours::white);
        }
        void paint (juce::Graphics& g) override { g.drawImageAt (picture, 0, 0); }
        juce::Image picture { juce::Image::ARGB, 10, 10, true };
    };
    juce::Component window;
    Pictured owner;
    window.setBounds (0, 0, 10, 10);
    window.addAndMakeVisible (owner);
    owner.setBounds (window.getLocalBounds());
    auto* cache = new DevicePixelCache (owner);
    owner.setCachedComponentImage (cache);

    constexpr float scale = 2.0f;
    const auto draw = [scale] (juce::Image& image, const std::function<void (juce::Graphics&)>& paint) {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        paint (g);
    };
    juce::Image expected (juce::Image::RGB, 20, 20, true);
    draw (expected, [&owner] (juce::Graphics& g) { owner.paint (g); });
    ASSERT_NE (expected.getPixelAt (19, 10), juce::Colours::white); // the edge is painted in part

    {
        const juce::Image::BitmapData pixels (expected, juce::Image::BitmapData::readOnly);
        std::vector<juce::uint8> dirt (static_cast<size_t> (pixels.lineStride * pixels.height), 0xff);
    }
    auto painted = blank (20, 20);
    draw (painted, [&window] (juce::Graphics& g) { window.paintEntireComponent (g, false); });
    const auto& buffer = cache->getImage();
    ASSERT_EQ (buffer.getBounds(), expected.getBounds());
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (buffer.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << ", " << y;
}

namespace
{
    // A window's content held in one buffer: a ground, a buffered face holding an overlay (kept out
    // of both buffers, a card inside it), a badge on the content above the face that the overlay
    // partly covers, and a sheet with a buffer of its own over everything (hidden at first); with
    // `buffered` false the same components paint plainly.
    struct Nested
    {
        explicit Nested (bool buffered = true)
        {
            window.setBounds (0, 0, 60, 40);
            window.setVisible (true);
            window.addAndMakeVisible (content);
            content.setBounds (window.getLocalBounds());
            if (buffered)
                content.setCachedComponentImage (contentCache = new DevicePixelCache (content, true));
            content.addAndMakeVisible (ground);
            ground.setBounds (content.getLocalBounds());
            content.addAndMakeVisible (face);
            face.setBounds (0, 0, 60, 30);
            if (buffered)
                face.setCachedComponentImage (new DevicePixelCache (face));
            face.addChildComponent (overlay);
            overlay.setBounds (10, 10, 30, 20);
            overlay.addAndMakeVisible (card);
            card.setBounds (5, 5, 10, 10);
            DevicePixelCache::keepOutOfParentBuffer (overlay, [this] { return overlayCovers; });
            content.addAndMakeVisible (badge);
            badge.setBounds (30, 24, 10, 10);
            content.addChildComponent (sheet);
            sheet.setBounds (content.getLocalBounds());
            if (buffered)
                sheet.setCachedComponentImage (new DevicePixelCache (sheet));
            DevicePixelCache::keepOutOfParentBuffer (sheet, [this] { return sheetCovers; });
        }

        juce::Image paint() { return paintScaled (window); }

        juce::Component window, content;
        Filled ground { juce::Colours::grey }, face { juce::Colours::blue }, overlay { juce::Colours::green },
            card { juce::Colours::white }, badge { juce::Colours::magenta }, sheet { juce::Colours::orange };
        DevicePixelCache* contentCache = nullptr;
        bool overlayCovers = false, sheetCovers = false;
    };

    juce::Colour at (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (juce::roundToInt (static_cast<float> (x) * editorScale), juce::roundToInt (static_cast<float> (y) * editorScale));
    }
}

TEST (DevicePixelCache, AnOverlayInsideNestedBuffersPaintsOverTheOutermostAndItsRepaintsPassThemAll)
{
    // Half faded, under a half transparent badge: the picture is the one painting without any
    // buffer gives, each layer once.
    Nested n, plain (false);
    for (auto* each : { &n, &plain })
    {
        each->overlay.setVisible (true);
        each->overlay.setAlpha (0.5f);
        each->badge.colour = juce::Colours::magenta.withAlpha (0.5f);
    }
    auto painted = n.paint();
    const auto reference = plain.paint();
    for (const auto p : { juce::Point<int> { 5, 5 }, { 5, 35 }, { 12, 12 }, { 20, 20 }, { 32, 27 }, { 32, 32 } })
    {
        const auto got = at (painted, p.x, p.y), wanted = at (reference, p.x, p.y);
        EXPECT_NEAR (got.getRed(), wanted.getRed(), 1) << p.toString();
        EXPECT_NEAR (got.getGreen(), wanted.getGreen(), 1) << p.toString();
        EXPECT_NEAR (got.getBlue(), wanted.getBlue(), 1) << p.toString();
    }
    // The outer buffer holds the face without the overlay.
    EXPECT_EQ (n.contentCache->getImage().getPixelAt (juce::roundToInt (12 * editorScale), juce::roundToInt (12 * editorScale)), juce::Colours::blue);

    // Its repaints reach the window past both buffers, which paint nothing again.
    n.overlay.setAlpha (1.0f);
    n.badge.setBounds (44, 31, 10, 8);
    n.paint();
    const auto groundPaints = n.ground.paints, facePaints = n.face.paints, overlayPaints = n.overlay.paints;
    const ComponentProbes::ScopedRepaintRecord windowRepaints (n.window);
    n.overlay.colour = juce::Colours::red;
    n.overlay.repaint();
    n.card.repaint (2, 3, 4, 5);
    painted = n.paint();
    EXPECT_EQ (n.ground.paints, groundPaints);
    EXPECT_EQ (n.face.paints, facePaints);
    EXPECT_EQ (n.overlay.paints, overlayPaints + 1);
    EXPECT_EQ (at (painted, 12, 12), juce::Colours::red);
    EXPECT_EQ (at (painted, 20, 20), juce::Colours::white);
    EXPECT_EQ (windowRepaints.recorder->areas, (std::vector<juce::Rectangle<int>> { { 10, 10, 30, 20 }, { 17, 18, 4, 5 } }));

    // Hidden, it leaves the picture the buffers hold.
    n.overlay.setVisible (false);
    painted = n.paint();
    EXPECT_EQ (at (painted, 12, 12), juce::Colours::blue);
}

TEST (DevicePixelCache, AKeptOutChildWithABufferOfItsOwnFadesOverTheOuterBufferWithoutPaintingAgain)
{
    Nested n;
    n.sheet.setVisible (true);
    auto painted = n.paint();
    EXPECT_EQ (at (painted, 5, 5), juce::Colours::orange);

    const ComponentProbes::ScopedRepaintRecord windowRepaints (n.window);
    {
        const DevicePixelCache::KeepPicture keep (n.sheet);
        n.sheet.setAlpha (0.5f);
    }
    painted = n.paint();
    EXPECT_EQ (n.sheet.paints, 1);
    EXPECT_EQ (n.face.paints, 1);
    EXPECT_EQ (n.ground.paints, 1);
    const auto half = at (painted, 5, 5);
    EXPECT_NEAR (half.getRed(), 128, 2);
    EXPECT_NEAR (half.getBlue(), 127, 2);
    EXPECT_EQ (windowRepaints.recorder->areas, (std::vector<juce::Rectangle<int>> { { 0, 0, 60, 40 } }));

    // Its own repaints make its own buffer again, and only that.
    n.sheet.setAlpha (1.0f);
    n.sheet.colour = juce::Colours::yellow;
    n.sheet.repaint();
    painted = n.paint();
    EXPECT_EQ (n.sheet.paints, 2);
    EXPECT_EQ (n.face.paints, 1);
    EXPECT_EQ (at (painted, 5, 5), juce::Colours::yellow);
}

TEST (DevicePixelCache, WhatAKeptOutChildCoversWhollyIsNeitherDrawnNorMadeBeneathIt)
{
    Nested n;
    n.overlay.colour = juce::Colours::transparentBlack; // says it covers, paints nothing: the truth shows
    n.overlay.setVisible (true);
    n.overlayCovers = true;
    auto painted = n.paint();
    EXPECT_EQ (at (painted, 12, 12).getAlpha(), 0);
    EXPECT_EQ (at (painted, 20, 20), juce::Colours::white);
    EXPECT_EQ (at (painted, 5, 5), juce::Colours::blue);
    // The badge above paints over it whole, once.
    EXPECT_EQ (at (painted, 32, 27), juce::Colours::magenta);

    // The face changes under it: made again only once it shows.
    n.face.colour = juce::Colours::cyan;
    n.face.repaint (12, 12, 6, 6);
    n.paint();
    EXPECT_EQ (n.face.paints, 1);
    n.overlayCovers = false;
    painted = n.paint();
    EXPECT_EQ (n.face.paints, 2);
    EXPECT_EQ (at (painted, 14, 14), juce::Colours::cyan);

    // Faded, it covers nothing.
    n.overlayCovers = true;
    n.overlay.setAlpha (0.5f);
    painted = n.paint();
    EXPECT_EQ (at (painted, 14, 14), juce::Colours::cyan);

    // A covering sheet leaves the whole buffer out.
    n.overlay.setVisible (false);
    n.sheet.colour = juce::Colours::transparentBlack;
    n.sheet.setVisible (true);
    n.sheetCovers = true;
    painted = n.paint();
    // Pixels it covers only in part show what is beneath.
    const juce::Rectangle<int> whole { static_cast<int> (60 * editorScale), static_cast<int> (40 * editorScale) };
    EXPECT_EQ (maxAlpha (painted, whole), 0);
}
