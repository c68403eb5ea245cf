#pragma once

#include "ui/windows/OverlayBackdrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The life of an overlay (a door window or the moment drawer over the face, the settings sheet over
// the whole window), written once for all three: the fade in and out on the foundation clock, the
// dim layer or frosted backdrop with the card's shadows, Escape, `keepDimmed`, and the focus handed
// back when the overlay hides.
//
// The overlay owns its frame and is the component the frame dims; the card is the component that
// fades (a child panel, or the whole sheet) and keeps its picture in a buffer at the device scale,
// which the fades only fade and move. The frame follows the overlay's size and visibility itself;
// the overlay passes on its paint (`paintBackdrop`), its child focus changes (`focusMoved`) and its
// keys (`dismissOnEscape`), and hears of the steps of the life through the `onX` members.
class OverlayFrame : private juce::Timer, private juce::ComponentListener
{
public:
    struct Style
    {
        int backdropSeed;
        // The frosted backdrop's tint; without a backdrop, the dim colour's strength at full dim.
        float tint;
        // Where the card starts its fade-in and ends its fade-out: this many units below its place
        // (above it when negative).
        float slide = 0.0f;
        // The fades' curve: the fade-in's strength is 1 − (1 − p)ⁿ, the fade-out's (1 − p)ⁿ, after a
        // share p of their times.
        int easing = 2;
        // The card's shadows fall under it too, not only around it.
        bool shadowUnderCard = false;
    };

    OverlayFrame (juce::Component& overlay, juce::Component& card, const Style&);
    ~OverlayFrame() override;

    // The overlay's own preparations, before each fade-in starts (before the backdrop is made).
    std::function<void()> onOpening;
    // The fade-out ended and the overlay hid itself.
    std::function<void()> onClosed;
    // A step of the overlay's own animation on the frame's tick, given the milliseconds since the
    // last one; true while it still moves (the tick goes on).
    std::function<bool (juce::uint32 elapsedMs)> onTick;
    // Where the card lies for its shadows in the backdrop (overlay coordinates); no shadows when
    // unset or empty.
    std::function<juce::Rectangle<int>()> shadowedCard;

    // Shows the overlay and fades it in: the backdrop made, the card from nothing, the dim layer
    // from nothing (at full strength with `keepDimmed`); the overlay takes the keyboard focus.
    // During a fade-out it starts the fade-in again.
    void open();
    // Fades the overlay out and hides it, then `onClosed`; nothing when hidden or already closing.
    void close();
    bool isClosing() const noexcept { return closing; }
    bool isVisible() const { return overlay.isVisible(); }

    // Keeps the tick running for `onTick` (nothing when it runs).
    void keepTicking();

    // The dim layer at its strength: the backdrop, or without one the dim colour; nothing when faint.
    void paintBackdrop (juce::Graphics&);
    // From the overlay's focusOfChildComponentChanged: a backdrop waiting for the focus is made.
    void focusMoved();

    const juce::Image& getBackdrop() const noexcept { return backdrop.image; }
    bool isCapturing() const noexcept { return backdrop.isCapturing(); }
    float getDim() const noexcept { return dimAlpha; }
    float getFade() const noexcept { return fade; }

    // Written by the overlay's owner before every open and close: the dim layer stays at full
    // strength through the fades.
    bool keepDimmed = false;

    // Escape without shift, ctrl (the command key) or alt calls `dismiss` (when set) and is
    // consumed; any other key is not.
    static bool dismissOnEscape (const juce::KeyPress&, const std::function<void()>& dismiss);

    // The close glyph in its colour, fitted into the square `glyph`: the close icon, or without it
    // two hand-drawn strokes crossing inside the square, seeded `seed` and `seed + 1`.
    static void drawCloseGlyph (juce::Graphics&, juce::Rectangle<float> glyph, juce::Colour, int seed);

    static constexpr int fadeInMs = 220;
    static constexpr int fadeOutMs = 120;
    static constexpr int tickMs = 16;

private:
    friend struct OverlayFrameTestAccess;

    void timerCallback() override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    void startTicking (juce::uint32 now);
    void rebuildBackdrop();
    void backdropMade();
    // The card at a strength: its alpha, and its slide snapped to whole device pixels so that its
    // buffer is blitted; the picture stays as it is.
    void setCardFade (float strength);
    void hidden();

    juce::Component& overlay;
    juce::Component& card;
    const Style style;
    OverlayBackdrop backdrop;
    float dimAlpha = 0.0f;
    float fade = 1.0f;
    int cardAlphaByte = 255;
    juce::uint32 fadeStartMs = 0, lastTickMs = 0;
    bool opening = false, closing = false;

    JUCE_DECLARE_NON_COPYABLE (OverlayFrame)
};
