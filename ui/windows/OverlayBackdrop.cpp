/*
 * Keeps a picture of frosted paper for an overlay and decides when it may be made again. A rebuild
 * that would disturb a focused child is only noted, and a later focus change runs it. Each rebuild
 * replaces the picture, so card shadows have to be drawn again after it. Painting uses the picture
 * itself or a rescaled copy, which is dropped whenever the picture changes.
 */
#include "ui/windows/OverlayBackdrop.h"

#include "ui/foundation/DevicePixelImage.h"
#include "ui/foundation/FrostedGlass.h"
#include "ui/foundation/HousePalette.h"
#include "ui/windows/PaperPanel.h"

namespace
{
    struct Shadow
    {
        HousePalette::Role colour;
        int radius;
        int offsetY;
    };
    constexpr Shadow cardShadows[] = { { HousePalette::Role::overlayShadowFar, 40, 28 },
                                       { HousePalette::Role::overlayShadowNear, 13, 8 } };

    bool hasNoTransparentPixel (const juce::Image& image)
    {
        // A single-channel image also reports an alpha channel, so it is turned away here: the
        // loop below reads each pixel as four-byte ARGB.
        if (! image.isValid() || image.getFormat() == juce::Image::SingleChannel)
            return false;
        if (! image.hasAlphaChannel())
            return true;

        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < pixels.height; ++y)
        {
            const auto* line = pixels.getLinePointer (y);
            for (int x = 0; x < pixels.width; ++x)
                if (reinterpret_cast<const juce::PixelARGB*> (line + x * pixels.pixelStride)->getAlpha() != 0xff)
                    return false;
        }
        return true;
    }

    // Whether a child of the overlay (not the overlay itself) holds the keyboard focus.
    bool childHoldsFocus (const juce::Component& overlay)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && focused != &overlay && overlay.isParentOf (focused);
    }
}

bool OverlayBackdrop::rebuild (juce::Component& overlay)
{
    if (childHoldsFocus (overlay))
    {
        wanted = true;
        return false;
    }
    wanted = false;

    // Read before the snapshot, since hiding the overlay loses its focus. A focused child was
    // ruled out above, so only the overlay's own focus needs restoring.
    const bool hadFocus = overlay.hasKeyboardFocus (false);
    // Hiding and showing the overlay can call back into its owner; the flag tells such calls apart
    // from real changes and stops a nested rebuild.
    capturing = true;
    image = makePaperPanel (overlay, seed, tint);
    // Scanned once here, so that asking whether the backdrop covers the overlay stays cheap.
    opaque = hasNoTransparentPixel (image);
    deviceCopy = {};
    capturing = false;
    if (hadFocus && overlay.isShowing())
        overlay.grabKeyboardFocus();
    return true;
}

bool OverlayBackdrop::rebuildIfResized (juce::Component& overlay)
{
    const auto bounds = overlay.getLocalBounds();
    // Without an image, a non-empty overlay counts as changed, so a capture that gave nothing is
    // tried again at the next resize.
    const bool sizeChanged = image.isValid() ? image.getBounds() != bounds : ! bounds.isEmpty();
    return overlay.isVisible() && ! capturing && sizeChanged && rebuild (overlay);
}

bool OverlayBackdrop::focusMoved (juce::Component& overlay)
{
    return wanted && overlay.isVisible() && rebuild (overlay);
}

void OverlayBackdrop::release()
{
    image = {};
    deviceCopy = {};
    opaque = false;
    wanted = false;
}

void OverlayBackdrop::drawCardShadows (juce::Rectangle<int> card, bool aroundOnly)
{
    if (! image.isValid() || card.isEmpty())
        return;

    // The copy would lack the shadows. The opaque flag can stay, as painting over opaque pixels
    // leaves them opaque.
    deviceCopy = {};
    juce::Graphics g (image);
    if (aroundOnly)
        g.excludeClipRegion (card);
    for (const auto& shadow : cardShadows)
        juce::DropShadow (HousePalette::colourOf (shadow.colour), shadow.radius, { 0, shadow.offsetY }).drawForRectangle (g, card);
}

void OverlayBackdrop::draw (juce::Graphics& g)
{
    if (! image.isValid())
        return;

    const auto area = image.getBounds().toFloat();
    const auto scale = DevicePixelImage::scaleOf (g);
    if (! DevicePixelImage::fits (image, area, scale) && ! DevicePixelImage::fits (deviceCopy, area, scale))
    {
        const auto pixels = DevicePixelImage::pixelBoundsFor (area, scale);
        deviceCopy = rescaledBilinear (image, pixels.getWidth(), pixels.getHeight());
    }
    DevicePixelImage::draw (g, DevicePixelImage::fits (image, area, scale) ? image : deviceCopy, area);
}
