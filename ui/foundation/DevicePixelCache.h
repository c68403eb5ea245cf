#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A component's buffered image, as setBufferedToImage keeps it (made at the context's physical
// pixel scale, repainted only where invalidated), drawn onto whole device pixels: under the
// editor's fractional scale the standard buffer resamples its whole image on every paint of the
// area it covers, this one copies it.
//
//     component.setCachedComponentImage (new DevicePixelCache (component));
//
// A child that changes often over a still owner (an overlay fading over a face, the film grain
// stepping over the whole window) can be kept out of the buffer (`keepOutOfParentBuffer`): it paints over the buffer on every paint, and its repaints
// leave the buffer valid. A component that only fades or moves can keep its buffer through the
// change (`KeepPicture`).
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

    // The buffered image (null until the first paint); for tests.
    const juce::Image& getImage() const noexcept { return image; }

    // Keeps `child` out of the buffer of its parent, whenever that parent buffers itself with a
    // DevicePixelCache: the child paints over the buffer, and a repaint of the child or of anything
    // inside it repaints the screen beneath it without painting the parent again. The parent's
    // children above it keep their place: they are in the buffer and paint over the child again
    // (the parent's paintOverChildren stays in the buffer, under the child). Under any other
    // parent the child paints as usual. Nothing for a child that has a buffered image of its own.
    static void keepOutOfParentBuffer (juce::Component& child);

    // While one lives, repaints of the component leave its buffer valid: around a change of its
    // alpha or its transform, which fades or moves the same picture. Nothing for a component that
    // has no DevicePixelCache.
    class KeepPicture
    {
    public:
        explicit KeepPicture (juce::Component&) noexcept;
        ~KeepPicture();

    private:
        DevicePixelCache* cache;

        JUCE_DECLARE_NON_COPYABLE (KeepPicture)
    };

private:
    class KeptOutChild;

    void paintKeptOutChildren (juce::Graphics&);
    bool opaque() const noexcept { return covered || owner.isOpaque(); }

    juce::Component& owner;
    const bool covered = false;
    juce::Image image;
    juce::RectangleList<int> validArea;
    bool renderingBuffer = false;
    int picturesKept = 0;

    JUCE_DECLARE_NON_COPYABLE (DevicePixelCache)
};
