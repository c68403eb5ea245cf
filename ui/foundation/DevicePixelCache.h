#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component's buffered image, as setBufferedToImage keeps it (made at the context's physical
// pixel scale, repainted only where invalidated), drawn onto whole device pixels: under the
// editor's fractional scale the standard buffer resamples its whole image on every paint of the
// area it covers, this one copies it.
//
//     component.setCachedComponentImage (new DevicePixelCache (component));
class DevicePixelCache : public juce::CachedComponentImage
{
public:
    explicit DevicePixelCache (juce::Component& ownerToUse) noexcept : owner (ownerToUse) {}

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // The buffered image (null until the first paint); for tests.
    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;

    JUCE_DECLARE_NON_COPYABLE (DevicePixelCache)
};
