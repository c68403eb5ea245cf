#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The frosted paper behind an overlay over the face (a door window, the moment drawer): made when
// the overlay opens and again when its size changes while it shows, released when it hides.
//
// Making it takes a snapshot with the overlay hidden, which hands the keyboard focus away: while a
// child of the overlay holds the focus (an open value editor would commit) the old image stays,
// and the image is made once the focus has moved on.
class OverlayBackdrop
{
public:
    OverlayBackdrop (int seedToUse, float tintToUse) : seed (seedToUse), tint (tintToUse) {}

    // Makes the image now unless a child holds the focus; true when it was made (it may be null
    // when nothing could be captured).
    bool rebuild (juce::Component& overlay);
    // Makes it when the overlay shows and the image's size is not the overlay's.
    bool rebuildIfResized (juce::Component& overlay);
    // From the overlay's focusOfChildComponentChanged: a waiting rebuild runs once it can.
    bool focusMoved (juce::Component& overlay);
    void release();

    // The two shadows an overlay's card casts, drawn into the image (nothing without one or for an
    // empty card); `aroundOnly` keeps them off the card itself.
    void drawCardShadows (juce::Rectangle<int> card, bool aroundOnly);

    // True while the snapshot hides the overlay: its visibility changes are not its own.
    bool isCapturing() const noexcept { return capturing; }

    // Whether the image, drawn at full strength, paints every pixel of the overlay opaquely: it is
    // the overlay's size and has no transparent pixel.
    bool covers (const juce::Component& overlay) const noexcept { return opaque && image.getBounds() == overlay.getLocalBounds(); }

    // Draws the image at the context's opacity with its top left at the origin (nothing without
    // one). Under a fractional scale it is drawn from a copy made at the context's pixel scale and
    // kept until the image changes: the copy's pixels land on whole device pixels, where the image
    // itself would be resampled on every paint.
    void draw (juce::Graphics&);

    juce::Image image;
    int seed;
    float tint;

private:
    juce::Image deviceCopy;
    bool opaque = false;
    bool capturing = false;
    bool wanted = false;
};
