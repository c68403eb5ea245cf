#include "ImageProbes.h"

#include "ui/foundation/DevicePixelImage.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

namespace
{
    constexpr float editorScale = 1814.0f / 1134.0f;

    // Black and white pixels alternating: any resampling leaves greys between them.
    juce::Image checkerboard (int width, int height)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, (x + y) % 2 == 0 ? juce::Colours::black : juce::Colours::white);
        return image;
    }
}

TEST (DevicePixelImage, AnImageOfTheDeviceSizeIsCopiedOntoWholePixelsAtAFractionalScaleAndPlace)
{
    // Areas at a fraction of a device pixel under the largest window's scale: one a whole number of
    // device pixels in size, one small enough that its rounded pixel size differs from its own by
    // more than the renderer's tolerance for a plain copy.
    const juce::Rectangle<float> areas[] = { { 3.3f, 2.1f, 10.0f, 6.25f }, { 3.3f, 2.1f, 27.9f, 6.3f } };
    for (const auto& area : areas)
    {
        const auto pixels = DevicePixelImage::pixelBoundsFor (area, editorScale);
        const auto source = checkerboard (pixels.getWidth(), pixels.getHeight());

        auto target = blank (60, 40);
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (editorScale));
            ASSERT_TRUE (DevicePixelImage::fits (source, area, DevicePixelImage::scaleOf (g)));
            DevicePixelImage::draw (g, source, area);
        }

        const int left = juce::roundToInt (area.getX() * editorScale);
        const int top = juce::roundToInt (area.getY() * editorScale);
        for (int y = 0; y < source.getHeight(); ++y)
            for (int x = 0; x < source.getWidth(); ++x)
                ASSERT_EQ (target.getPixelAt (left + x, top + y), source.getPixelAt (x, y)) << area.toString() << ": " << x << ", " << y;

        EXPECT_EQ (alphaAt (target, left - 1, top), 0);
        EXPECT_EQ (alphaAt (target, left, top - 1), 0);
    }
}

TEST (DevicePixelImage, AnImageOfAnotherSizeIsResampledIntoTheArea)
{
    const juce::Rectangle<float> area (4.0f, 4.0f, 20.0f, 20.0f);
    const auto source = checkerboard (5, 5);
    EXPECT_FALSE (DevicePixelImage::fits (source, area, 1.0f));

    auto target = blank (40, 40);
    {
        juce::Graphics g (target);
        DevicePixelImage::draw (g, source, area);
    }
    EXPECT_EQ (alphaAt (target, 23, 23), 255);
    EXPECT_EQ (alphaAt (target, 25, 25), 0);
}

TEST (DevicePixelImage, EdgeCases)
{
    EXPECT_EQ (DevicePixelImage::pixelBoundsFor ({ 0.0f, 0.0f, 0.1f, 0.0f }, 1.0f), juce::Rectangle<int> (1, 1));
    EXPECT_FALSE (DevicePixelImage::fits ({}, { 10.0f, 10.0f }, 1.0f));

    // A null image or an empty area draws nothing.
    auto target = blank (8, 8);
    juce::Graphics g (target);
    DevicePixelImage::draw (g, {}, { 8.0f, 8.0f });
    DevicePixelImage::draw (g, checkerboard (4, 4), {});
    EXPECT_EQ (maxAlpha (target), 0);
}
