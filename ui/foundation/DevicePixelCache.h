#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component's buffered image, as setBufferedToImage keeps it (made at the context's physical
// pixel scale, repainted only where invalidated), drawn onto whole device pixels: under the
// editor's fractional scale the standard buffer resamples its whole image on every paint of the
// area it covers, this one copies it.
//
//     component.setCachedComponentImage (new DevicePixelCache (component));
//
// A child that changes often over content that rarely does (a grain stepping over the whole
// window) can be left out of the buffer: `paintLiveFrom (child)` paints that child and every one
// above it over the copied buffer on each paint, and a repaint of that child passes the buffer by
// (it repaints the owner's parent, or the window), so the content under it is only copied again.
class DevicePixelCache : public juce::CachedComponentImage
{
public:
    explicit DevicePixelCache (juce::Component& ownerToUse) noexcept : owner (ownerToUse) {}

    // `coveredByChildren`: the owner's children paint every pixel of it (the owner itself paints
    // nothing), so the buffer needs no alpha, as an opaque owner's does not.
    DevicePixelCache (juce::Component& ownerToUse, bool coveredByChildren) noexcept
        : owner (ownerToUse), covered (coveredByChildren)
    {
    }

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // Leaves `child` (one of the owner's) and the children above it out of the buffer, as above.
    // The child gets a cached image of its own that forwards its repaints; it keeps it until the
    // child is given another.
    void paintLiveFrom (juce::Component& child);

    // The buffered image (null until the first paint); for tests.
    const juce::Image& getImage() const noexcept { return image; }

private:
    class LiveChild;

    void renderInvalidArea (juce::Graphics& imageGraphics);
    int liveIndex() const;
    bool opaque() const noexcept { return covered || owner.isOpaque(); }
    static void paintChild (juce::Graphics& g, juce::Component& child);

    juce::Component& owner;
    const bool covered = false;
    juce::Image image;
    juce::RectangleList<int> validArea;
    juce::Component::SafePointer<juce::Component> liveChild;

    JUCE_DECLARE_NON_COPYABLE (DevicePixelCache)
};
