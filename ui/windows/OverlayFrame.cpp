#include "ui/windows/OverlayFrame.h"

#include "ui/foundation/DevicePixelCache.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"

namespace
{
    constexpr float hiddenBelow = 0.001f;

    // The drawn cross of a close glyph without its icon, inside the glyph's square.
    constexpr float crossInset = 4.5f;
    const InkStrokeStyle crossStyle { 1.4f, 1.0f, true, true, 0.5f, false };

    // q to the power n, multiplied from the left.
    float power (float q, int n)
    {
        auto result = 1.0f;
        for (int i = 0; i < n; ++i)
            result *= q;
        return result;
    }

    // What is left of a fade after a share p of its time: (1 − p)ⁿ, p capped at 1.
    float remaining (float p, int easing)
    {
        return power (1.0f - std::min (p, 1.0f), easing);
    }
}

OverlayFrame::OverlayFrame (juce::Component& overlayToUse, juce::Component& cardToUse, const Style& styleToUse)
    : overlay (overlayToUse), card (cardToUse), style (styleToUse), backdrop (style.backdropSeed, style.tint)
{
    // The overlay paints over the buffers of what lies beneath it rather than into them (its fades
    // never paint the face again), and is not drawn over while its backdrop covers it at full
    // strength; the card is painted once into its buffer, which a fade frame draws faded and moved.
    card.setCachedComponentImage (new DevicePixelCache (card));
    DevicePixelCache::keepOutOfParentBuffer (overlay, [this] { return dimAlpha >= 1.0f && backdrop.covers (overlay); });
    overlay.addComponentListener (this);
}

OverlayFrame::~OverlayFrame()
{
    stopTimer();
    overlay.removeComponentListener (this);
}

//==============================================================================
void OverlayFrame::open()
{
    if (onOpening)
        onOpening();
    closing = false;
    rebuildBackdrop();
    overlay.setVisible (true);
    opening = true;
    const auto now = foundationMillis();
    fadeStartMs = lastTickMs = now;
    overlay.setAlpha (1.0f);
    dimAlpha = keepDimmed ? 1.0f : 0.0f;
    cardAlphaByte = -1;
    setCardFade (0.0f);
    card.repaint();
    overlay.repaint();
    startTimer (tickMs);
    if (overlay.isShowing())
        overlay.grabKeyboardFocus();
}

void OverlayFrame::close()
{
    if (! overlay.isVisible() || closing)
        return;

    opening = false;
    closing = true;
    fadeStartMs = foundationMillis();
    startTicking (fadeStartMs);
}

void OverlayFrame::keepTicking()
{
    startTicking (foundationMillis());
}

void OverlayFrame::startTicking (juce::uint32 now)
{
    if (isTimerRunning())
        return;
    lastTickMs = now;
    startTimer (tickMs);
}

void OverlayFrame::timerCallback()
{
    const auto now = foundationMillis();
    const auto elapsed = static_cast<float> (now - fadeStartMs);
    if (closing)
    {
        const auto p = elapsed / static_cast<float> (fadeOutMs);
        const auto strength = remaining (p, style.easing);
        setCardFade (strength);
        dimAlpha = keepDimmed ? 1.0f : strength;
        overlay.repaint();
        if (p >= 1.0f)
        {
            stopTimer();
            closing = false;
            overlay.setVisible (false);
            if (onClosed)
                onClosed();
            return;
        }
    }
    else if (opening)
    {
        const auto p = elapsed / static_cast<float> (fadeInMs);
        const auto strength = 1.0f - remaining (p, style.easing);
        setCardFade (strength);
        if (! keepDimmed)
        {
            dimAlpha = strength;
            overlay.repaint();
        }
        opening = p < 1.0f;
    }

    const auto moving = onTick != nullptr && onTick (now - lastTickMs);
    lastTickMs = now;
    if (! opening && ! closing && ! moving)
        stopTimer();
}

void OverlayFrame::setCardFade (float strength)
{
    fade = strength;
    const DevicePixelCache::KeepPicture keep (card);
    const auto byte = juce::jlimit (0, 255, juce::roundToInt (strength * 255.0f));
    if (byte != cardAlphaByte)
    {
        cardAlphaByte = byte;
        card.setAlpha (static_cast<float> (byte) / 255.0f);
    }

    const auto slide = (1.0f - strength) * style.slide;
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (&card);
    const auto snapped = scale > 0.0f ? std::round (slide * scale) / scale : slide;
    const auto transform = juce::AffineTransform::translation (0.0f, snapped);
    if (transform != card.getTransform())
        card.setTransform (transform);
}

//==============================================================================
void OverlayFrame::componentVisibilityChanged (juce::Component&)
{
    // A snapshot for the backdrop hides the overlay for a moment: not its own change.
    if (! backdrop.isCapturing() && ! overlay.isVisible())
        hidden();
}

// Hidden by its fade-out or by its owner: the card opaque and in place, its buffer and the backdrop
// released, the focus handed on.
void OverlayFrame::hidden()
{
    stopTimer();
    opening = closing = false;
    overlay.setAlpha (1.0f);
    fade = 1.0f;
    cardAlphaByte = 255;
    card.setAlpha (1.0f);
    card.setTransform ({});
    if (auto* buffer = card.getCachedComponentImage())
        buffer->releaseResources();
    dimAlpha = 0.0f;
    backdrop.release();
    if (overlay.hasKeyboardFocus (true))
        overlay.giveAwayKeyboardFocus();
}

void OverlayFrame::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized && backdrop.rebuildIfResized (overlay))
        backdropMade();
}

void OverlayFrame::focusMoved()
{
    if (backdrop.focusMoved (overlay))
        backdropMade();
}

void OverlayFrame::rebuildBackdrop()
{
    if (backdrop.rebuild (overlay))
        backdropMade();
}

void OverlayFrame::backdropMade()
{
    if (shadowedCard)
        backdrop.drawCardShadows (shadowedCard(), ! style.shadowUnderCard);
    overlay.repaint();
}

//==============================================================================
void OverlayFrame::paintBackdrop (juce::Graphics& g)
{
    if (dimAlpha <= hiddenBelow)
        return;

    if (backdrop.image.isValid())
    {
        g.setOpacity (std::min (dimAlpha, 1.0f));
        backdrop.draw (g);
        return;
    }
    g.fillAll (HousePalette::at (HousePalette::Role::dim, dimAlpha * style.tint * 255.0f));
}

bool OverlayFrame::dismissOnEscape (const juce::KeyPress& key, const std::function<void()>& dismiss)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()
        || mods.isCommandDown())
        return false;

    if (dismiss)
        dismiss();
    return true;
}

void OverlayFrame::drawCloseGlyph (juce::Graphics& g, juce::Rectangle<float> glyph, juce::Colour colour, int seed)
{
    if (getIconMask (IconIds::close, juce::roundToInt (glyph.getWidth())).isValid())
    {
        drawIcon (g, IconIds::close, colour, glyph, 0.0f);
        return;
    }
    const auto cross = glyph.reduced (crossInset);
    g.setColour (colour);
    drawInkStroke (g, seed, crossStyle, cross.getTopLeft(), cross.getBottomRight());
    drawInkStroke (g, seed + 1, crossStyle, cross.getTopRight(), cross.getBottomLeft());
}
