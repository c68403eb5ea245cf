/*
 * Helpers that make blank test images, read pixels back and encode them as PNG. The alpha readers
 * all go through rawPixel, which opens the bitmap anew for each pixel, so they suit small images
 * better than large ones.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// Small readers of rendered images for the interface tests.
namespace ImageProbes
{
    inline juce::Image blank (int width, int height)
    {
        // Cleared, and held in ordinary memory by the software image type, so stored bytes can be
        // read directly.
        return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    }

    // The stored (premultiplied) pixel.
    inline juce::PixelARGB rawPixel (const juce::Image& image, int x, int y)
    {
        // The image must be ARGB and the position inside it, because the cast below checks
        // neither.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return *reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
    }

    inline int alphaAt (const juce::Image& image, int x, int y)
    {
        return rawPixel (image, x, y).getAlpha();
    }

    // The most opaque alpha inside the area (clipped to the image).
    inline int maxAlpha (const juce::Image& image, juce::Rectangle<int> area)
    {
        // An area wholly outside becomes empty and gives 0.
        area = area.getIntersection (image.getBounds());
        int most = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = std::max (most, alphaAt (image, x, y));
        return most;
    }

    inline int maxAlpha (const juce::Image& image)
    {
        return maxAlpha (image, image.getBounds());
    }

    // The position of the most opaque pixel.
    inline juce::Point<int> mostOpaque (const juce::Image& image)
    {
        juce::Point<int> best;
        // Starting at -1 makes a blank image answer (0, 0); of equal pixels the first in row order
        // wins.
        int most = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (alphaAt (image, x, y) > most)
                    most = alphaAt (image, x, y), best = { x, y };
        return best;
    }

    inline bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        // Sizes first, so that the loops never ask for a pixel outside b.
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    inline juce::MemoryBlock pngOf (const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }
}
