#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A component's buffered image, as setBufferedToImage keeps it (made at the context's physical
// pixel scale, repainted only where invalidated), drawn onto whole device pixels: under the
// editor's fractional scale the standard buffer resamples its whole image on every paint of the
// area it covers, this one copies it.
//
//     component.setCachedComponentImage (new DevicePixelCache (component));
//
// A component that changes often over a still window (an overlay fading over the face, the
// settings sheet fading over everything, the film grain stepping over the whole window) can be
// kept out of the buffers around it (`keepOutOfParentBuffer`): it paints over the outermost buffer
// on every paint, and its repaints leave every buffer valid. A component that only fades or moves
// can keep its buffer through the change (`KeepPicture`).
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

    // Keeps `child` out of the buffer of every ancestor that buffers itself with a DevicePixelCache,
    // up to the window: the outermost of them paints the child over its buffer after drawing it,
    // and a repaint of the child or of anything inside it repaints the screen beneath it without
    // painting any of those ancestors again. The children above it keep their place, and so do the
    // children above the ancestor that holds it: they are in the buffers and paint over the child
    // again where they overlap it (an ancestor's paintOverChildren stays in its buffer, under the
    // child). Under unbuffered ancestors the child paints as usual. A child buffered by a
    // DevicePixelCache of its own keeps it; a child buffered another way stays as it is.
    //
    // `coversWholly`, when given, tells whether the child paints every pixel of its bounds opaquely
    // now (an overlay whose opaque backdrop shows at full strength): while it does and its alpha is
    // 1, the buffers are neither drawn nor made beneath it.
    static void keepOutOfParentBuffer (juce::Component& child, std::function<bool()> coversWholly = {});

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

    bool opaque() const noexcept { return covered || owner.isOpaque(); }
    // Brings the buffer up to date outside `hidden` (what kept-out components cover).
    void update (float scale, const juce::RectangleList<int>& hidden);

    // Whether a buffer around `component` is being made now (it stays out of that buffer then).
    static bool insideBufferBeingMade (const juce::Component& component);
    // Whether `component` was kept out, and whether it holds a showing kept-out component.
    static bool isKeptOut (const juce::Component& component);
    static bool holdsKeptOut (const juce::Component& component);
    // What the kept-out components inside `parent` cover now, and where they paint, in its
    // coordinates.
    static void addCoveredAreas (const juce::Component& parent, juce::RectangleList<int>& covered);
    static void addKeptOutAreas (const juce::Component& parent, juce::RectangleList<int>& areas);
    // Where a child of the owner that is in the buffer overlaps a kept-out component inside a child
    // below it. There the owner paints as it did before that component was kept out of the buffer
    // (`paintHoldingKeptOut`), so that what lies above it shows once, as before.
    juce::RectangleList<int> overlapsAboveHeldKeptOut() const;
    void paintHoldingKeptOut (juce::Graphics&);
    // Paints the kept-out components inside `parent` onto `g` (in its coordinates), each followed
    // by the children above it where they overlap it, leaving the ones held by its children out of
    // `redone`; returns where they painted.
    static juce::RectangleList<int> paintKeptOut (juce::Component& parent, juce::Graphics& g, const juce::RectangleList<int>& redone);
    static void paintChild (juce::Graphics& g, juce::Component& child);
    // Sends a repaint of `area` (in `component`'s coordinates) past the buffers around it; false
    // when it has to go the usual way (there is nothing above the outermost buffer).
    static bool repaintPastBuffers (juce::Component& component, juce::Rectangle<int> area);

    juce::Component& owner;
    const bool covered = false;
    juce::Image image;
    juce::RectangleList<int> validArea;
    bool renderingBuffer = false;
    int picturesKept = 0;
    bool keptOut = false;
    std::function<bool()> coversWholly;

    JUCE_DECLARE_NON_COPYABLE (DevicePixelCache)
};
