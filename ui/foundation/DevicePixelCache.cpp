#include "ui/foundation/DevicePixelCache.h"

#include "ui/foundation/DevicePixelImage.h"

void DevicePixelCache::paint (juce::Graphics& g)
{
    const auto scale = DevicePixelImage::scaleOf (g);
    const auto bounds = owner.getLocalBounds();
    const auto pixels = DevicePixelImage::pixelBoundsFor (bounds.toFloat(), scale);

    if (image.isNull() || image.getBounds() != pixels)
    {
        image = juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(),
                             ! owner.isOpaque());
        validArea.clear();
    }

    if (! validArea.containsRectangle (bounds))
    {
        juce::Graphics imageGraphics (image);
        auto& context = imageGraphics.getInternalContext();
        context.addTransform (juce::AffineTransform::scale (scale));

        for (const auto& valid : validArea)
            context.excludeClipRectangle (valid);

        if (! owner.isOpaque())
        {
            context.setFill (juce::Colours::transparentBlack);
            context.fillRect (bounds, true);
            context.setFill (juce::Colours::black);
        }

        owner.paintEntireComponent (imageGraphics, true);
    }

    validArea = bounds;

    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    DevicePixelImage::draw (g, image, bounds.toFloat());
}

bool DevicePixelCache::invalidateAll()
{
    validArea.clear();
    return true;
}

bool DevicePixelCache::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void DevicePixelCache::releaseResources()
{
    image = {};
}
