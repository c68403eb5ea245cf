#pragma once

#include <juce_graphics/juce_graphics.h>

// Images made at a context's physical pixel scale (the editor's scale times the display's) and
// drawn onto whole device pixels: a plain copy each time they are painted, where a drawing of the
// same image through the context's scale would resample every pixel.
class DevicePixelImage
{
public:
    // The context's physical pixels per unit.
    static float scaleOf (juce::Graphics& g);

    // The pixel size of an image that covers `area` at `scale`: at least one pixel each way.
    static juce::Rectangle<int> pixelBoundsFor (juce::Rectangle<float> area, float scale) noexcept;

    // Draws `image` over `area` at the context's opacity. An image of the area's size at the
    // context's scale (within a pixel each way, drawn into at that scale) is copied from the
    // nearest whole device pixel to the area's top left; any other image is resampled into the
    // area at the context's quality.
    static void draw (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area);

    // True when `image` is the size `area` needs at `scale`, within a pixel each way.
    static bool fits (const juce::Image& image, juce::Rectangle<float> area, float scale) noexcept;
};
