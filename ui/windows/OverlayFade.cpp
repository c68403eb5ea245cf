/*
 * Holds the arithmetic and the painting of an overlay's fades, with no clock of its own: the
 * caller turns elapsed time into a fraction, a curve turns that into a strength, and the strength
 * sets the dim layer and the panel. The panel's last alpha byte lives with the caller and has to
 * be passed to both the fade and the reset, or the two lose track of what is already set.
 */
#include "ui/windows/OverlayFade.h"

#include "ui/foundation/DevicePixelCache.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/windows/OverlayBackdrop.h"

namespace
{
    constexpr float dimStrength = 0.62f;
    constexpr float hiddenBelow = 0.001f;

    // The drawn cross of a close glyph without its icon, inside the glyph's square.
    constexpr float crossInset = 4.5f;
    const InkStrokeStyle crossStyle { 1.4f, 1.0f, true, true, 0.5f, false };
}

float overlayFadeIn (float p)
{
    // Fast at first, then slowing: p = 0.5 gives q = 0.5 and a strength of 0.75.
    const auto q = 1.0f - std::min (p, 1.0f);
    return 1.0f - q * q;
}

float overlayFadeOut (float p)
{
    // The complement of the fade-in: p = 0.5 leaves 0.25.
    const auto q = 1.0f - std::min (p, 1.0f);
    return q * q;
}

juce::uint8 overlayAlphaByte (float alpha)
{
    return static_cast<juce::uint8> (alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f)));
}

void paintOverlayDim (juce::Graphics& g, OverlayBackdrop& backdrop, float dimAlpha)
{
    if (dimAlpha <= hiddenBelow)
        return;

    if (backdrop.image.isValid())
    {
        g.setOpacity (std::min (dimAlpha, 1.0f));
        backdrop.draw (g);
        return;
    }
    // The colour's own alpha is replaced: a strength of 0.5 gives 0.5 * 0.62 = 0.31, byte 79.
    g.fillAll (HousePalette::colourOf (HousePalette::Role::dim).withAlpha (overlayAlphaByte (dimAlpha * dimStrength)));
}

void setOverlayPanelFade (juce::Component& panel, int& storedByte, float alpha, float slide)
{
    // Has to be in place before the alpha and the transform change, and lasts until the function
    // returns.
    const DevicePixelCache::KeepPicture keep (panel);
    const auto byte = static_cast<int> (overlayAlphaByte (alpha));
    if (byte != storedByte)
    {
        storedByte = byte;
        panel.setAlpha (static_cast<float> (byte) / 255.0f);
    }

    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&panel);
    // At scale 1.5 a slide of 3.3 is 4.95 pixels, rounded to 5, which is 3.33 units. A scale of
    // zero would divide by zero, so the slide then stays unsnapped.
    const auto snapped = scale > 0.0f ? std::round (slide * scale) / scale : slide;
    const auto transform = juce::AffineTransform::translation (0.0f, snapped);
    if (transform != panel.getTransform())
        panel.setTransform (transform);
}

void resetOverlayPanel (juce::Component& panel, int& storedByte)
{
    // Matches the alpha set below, so the next fade compares against what the panel really shows.
    storedByte = 255;
    panel.setAlpha (1.0f);
    panel.setTransform ({});
    // Frees the pixels but leaves the cache attached, ready for the next opening.
    if (auto* buffer = panel.getCachedComponentImage())
        buffer->releaseResources();
}

void bufferOverlayPanel (juce::Component& overlay, juce::Component& panel, std::function<bool()> coversWholly)
{
    DevicePixelCache::keepOutOfParentBuffer (overlay, std::move (coversWholly));
    // The panel takes ownership of the cache and deletes it.
    panel.setCachedComponentImage (new DevicePixelCache (panel));
}

bool isPlainEscape (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
           && ! mods.isCommandDown();
}

bool childHoldsFocus (const juce::Component& overlay)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && focused != &overlay && overlay.isParentOf (focused);
}

void drawOverlayCloseGlyph (juce::Graphics& g, juce::Rectangle<float> glyph, juce::Colour colour, int seed)
{
    if (getIconMask (IconIds::close, juce::roundToInt (glyph.getWidth())).isValid())
    {
        drawIcon (g, IconIds::close, colour, glyph, 0.0f);
        return;
    }
    // A glyph 16 units wide leaves a cross 7 units wide.
    const auto cross = glyph.reduced (crossInset);
    g.setColour (colour);
    drawInkStroke (g, seed, crossStyle, cross.getTopLeft(), cross.getBottomRight());
    drawInkStroke (g, seed + 1, crossStyle, cross.getTopRight(), cross.getBottomLeft());
}
