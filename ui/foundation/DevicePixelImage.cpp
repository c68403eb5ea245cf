#include "ui/foundation/DevicePixelImage.h"

#include "ui/foundation/DirectPixels.h"

#include <cmath>

float DevicePixelImage::scaleOf (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

juce::Rectangle<int> DevicePixelImage::pixelBoundsFor (juce::Rectangle<float> area, float scale) noexcept
{
    return { std::max (1, juce::roundToInt (area.getWidth() * scale)), std::max (1, juce::roundToInt (area.getHeight() * scale)) };
}

bool DevicePixelImage::fits (const juce::Image& image, juce::Rectangle<float> area, float scale) noexcept
{
    if (! image.isValid())
        return false;

    const auto wanted = pixelBoundsFor (area, scale);
    return std::abs (image.getWidth() - wanted.getWidth()) <= 1 && std::abs (image.getHeight() - wanted.getHeight()) <= 1;
}

void DevicePixelImage::draw (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    if (! image.isValid() || area.isEmpty())
        return;

    const auto scale = scaleOf (g);

    if (! fits (image, area, scale))
    {
        g.drawImageTransformed (image, juce::AffineTransform::scale (area.getWidth() / static_cast<float> (image.getWidth()),
                                                                     area.getHeight() / static_cast<float> (image.getHeight()))
                                           .translated (area.getX(), area.getY()));
        return;
    }

    // Undoing the context's scale leaves a translation (the image's own size, not the area's
    // rounded one, so that its pixels keep the scale they were drawn at); at the lowest quality the
    // software renderer then copies the pixels to the nearest whole device pixel instead of
    // interpolating a fraction of one.
    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    const auto toArea = juce::AffineTransform::scale (1.0f / scale).translated (area.getX(), area.getY());
    if (DirectPixels::copyImage (g, image, toArea))
        return;
    g.drawImageTransformed (image, toArea);
}
