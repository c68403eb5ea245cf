#include "ComponentProbes.h"
#include "ImageProbes.h"

#include "ui/foundation/DevicePixelCache.h"

#include <gtest/gtest.h>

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

    struct Holder
    {
        Holder()
        {
            parent.setBounds (0, 0, 60, 40);
            parent.addAndMakeVisible (child);
            child.setBounds (7, 5, 31, 17);
            child.setCachedComponentImage (cache = new DevicePixelCache (child));
        }

        juce::Image paint()
        {
            auto image = blank (juce::roundToInt (60 * editorScale), juce::roundToInt (40 * editorScale));
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (editorScale));
            parent.paintEntireComponent (g, false);
            return image;
        }

        juce::Component parent;
        Striped child;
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

namespace
{
    // A square of one colour.
    struct Patch : juce::Component
    {
        explicit Patch (juce::Colour c) : colour (c) {}
        void paint (juce::Graphics& g) override
        {
            ++paints;
            g.setColour (colour);
            g.fillRect (getLocalBounds().reduced (2));
        }
        juce::Colour colour;
        int paints = 0;
    };

    // A buffered stage in a window's root: stripes at the bottom, a live layer over them and a
    // patch above that. Painted at a scale that gives the stage a whole number of pixels, so that
    // the buffer's pixels are those of a paint without it.
    constexpr float wholeScale = 1.6f;

    struct Stage
    {
        explicit Stage (bool buffered)
        {
            root.setBounds (0, 0, 60, 40);
            root.setVisible (true);
            root.addAndMakeVisible (stage);
            stage.setBounds (0, 0, 60, 40);
            for (auto* c : std::initializer_list<juce::Component*> { &below, &live, &above })
                stage.addAndMakeVisible (c);
            below.setBounds (0, 0, 60, 40);
            live.setBounds (5, 5, 30, 20);
            above.setBounds (20, 10, 30, 20);
            if (buffered)
            {
                stage.setCachedComponentImage (cache = new DevicePixelCache (stage));
                cache->paintLiveFrom (live);
            }
        }

        juce::Image paint()
        {
            auto image = blank (juce::roundToInt (60 * wholeScale), juce::roundToInt (40 * wholeScale));
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (wholeScale));
            root.paintEntireComponent (g, false);
            return image;
        }

        bool bufferHolds (juce::Colour colour) const
        {
            const auto& buffer = cache->getImage();
            for (int y = 0; y < buffer.getHeight(); ++y)
                for (int x = 0; x < buffer.getWidth(); ++x)
                    if (buffer.getPixelAt (x, y) == colour)
                        return true;
            return false;
        }

        juce::Component root, stage;
        Striped below;
        Patch live { juce::Colours::red }, above { juce::Colours::blue };
        DevicePixelCache* cache = nullptr;
    };

    void expectSamePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << ", " << y;
    }
}

TEST (DevicePixelCache, ChildrenPaintedLiveLieOverTheBufferAndTheLiveChildsRepaintsPassItBy)
{
    Stage plain (false), staged (true);
    expectSamePixels (staged.paint(), plain.paint());
    EXPECT_FALSE (staged.bufferHolds (juce::Colours::red));
    EXPECT_FALSE (staged.bufferHolds (juce::Colours::blue));
    EXPECT_EQ (staged.below.paints, 1);

    // The live child's repaint reaches the root and leaves the buffer whole.
    {
        ComponentProbes::ScopedRepaintRecord rootRecord (staged.root);
        staged.live.colour = plain.live.colour = juce::Colours::green;
        staged.live.repaint();
        EXPECT_EQ (rootRecord.recorder->areas, std::vector<juce::Rectangle<int>> { staged.live.getBounds() });
    }
    expectSamePixels (staged.paint(), plain.paint());
    EXPECT_EQ (staged.below.paints, 1);
    EXPECT_EQ (staged.live.paints, 2);

    // Any other child's repaint renders the buffer again where it asks, the layers above it stay out.
    staged.below.colour = plain.below.colour = juce::Colours::white;
    staged.below.repaint();
    staged.above.repaint();
    expectSamePixels (staged.paint(), plain.paint());
    EXPECT_EQ (staged.below.paints, 2);
    EXPECT_FALSE (staged.bufferHolds (juce::Colours::blue));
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

    auto image = blank (48, 32);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (wholeScale));
        root.paintEntireComponent (g, false);
    }
    EXPECT_EQ (cache->getImage().getFormat(), juce::Image::RGB);
    EXPECT_EQ (image.getPixelAt (47, 31), juce::Colours::orange);
}
