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

    // The parent's clip of the child's bounds falls inside the edge pixels (11.2 and 8.0 device
    // pixels in); every pixel within is the buffer's own.
    const int left = juce::roundToInt (7 * editorScale), top = juce::roundToInt (5 * editorScale);
    for (int y = 1; y < buffer.getHeight() - 1; ++y)
        for (int x = 1; x < buffer.getWidth() - 1; ++x)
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
    EXPECT_EQ (h.cache->getImage().getPixelAt (0, 1), juce::Colours::red);
    EXPECT_EQ (painted.getPixelAt (juce::roundToInt (7 * editorScale) + 1, juce::roundToInt (5 * editorScale) + 1),
               h.cache->getImage().getPixelAt (1, 1));

    h.cache->releaseResources();
    EXPECT_TRUE (h.cache->getImage().isNull());
    h.paint();
    EXPECT_EQ (h.child.paints, 3);
}
