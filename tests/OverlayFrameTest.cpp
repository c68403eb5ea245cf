#include "ImageProbes.h"
#include "OverlayFrameTestAccess.h"
#include "SteppedClock.h"
#include "TestSupport.h"

#include "ui/foundation/HousePalette.h"

#include <gtest/gtest.h>

namespace
{
    using Access = OverlayFrameTestAccess;

    // An overlay over a face in a window, with a card child that fades (or the overlay fading as a
    // whole), its frame's callbacks counted.
    struct Overlay
    {
        explicit Overlay (OverlayFrame::Style style, bool wholeFades = false)
            : frame (overlay, wholeFades ? overlay : card, style)
        {
            window.setBounds (0, 0, 400, 300);
            face.setBounds (window.getLocalBounds());
            window.addAndMakeVisible (face);
            face.addChildComponent (overlay);
            overlay.setWantsKeyboardFocus (true);
            overlay.addAndMakeVisible (card);
            card.setBounds (100, 50, 200, 150);
            overlay.setBounds (face.getLocalBounds());
            frame.onClosed = [this] { ++closings; };
            frame.shadowedCard = [this] { return card.getBounds(); };
        }

        void after (int ms)
        {
            clock.advance (ms);
            Access::tick (frame);
        }

        SteppedClock clock;
        juce::Component window, face, overlay, card;
        OverlayFrame frame;
        int closings = 0;
    };

    const OverlayFrame::Style cardStyle { 1234, 0.62f, 6.0f };
}

// The card fades in over 220 ms and out over 120 ms on the clock (across its 32-bit wrap), sliding
// into place, the dim layer with it; a fade-out ends with the overlay hidden and `onClosed`.
TEST (OverlayFrame, FadesTheCardAndTheDimLayerOnTheClock)
{
    struct Case
    {
        float slide;
        int easing;
        float halfIn, quarterOut; // the strengths at half the fade-in and three quarters of the fade-out
    };
    const Case cases[] = { { 6.0f, 2, 0.75f, 0.0625f }, { -6.0f, 2, 0.75f, 0.0625f }, { 0.0f, 3, 0.875f, 0.015625f } };
    for (const auto& c : cases)
    {
        Overlay o ({ 1234, 0.62f, c.slide, c.easing });
        o.frame.open();
        EXPECT_TRUE (o.overlay.isVisible());
        EXPECT_FLOAT_EQ (o.card.getAlpha(), 0.0f);
        EXPECT_NEAR (o.card.getTransform().getTranslationY(), c.slide, 0.5f);
        EXPECT_FLOAT_EQ (o.frame.getDim(), 0.0f);

        o.after (110);
        EXPECT_NEAR (o.card.getAlpha(), c.halfIn, 0.003f) << c.easing;
        EXPECT_NEAR (o.frame.getDim(), c.halfIn, 0.001f);
        EXPECT_NEAR (o.card.getTransform().getTranslationY(), (1.0f - c.halfIn) * c.slide, 0.5f); // whole pixels
        o.after (110);
        EXPECT_FLOAT_EQ (o.card.getAlpha(), 1.0f);
        EXPECT_FALSE (Access::ticking (o.frame));

        o.frame.close();
        o.frame.close(); // closing: nothing more
        o.after (90);
        EXPECT_NEAR (o.frame.getDim(), c.quarterOut, 0.001f);
        EXPECT_EQ (o.closings, 0);
        o.after (30);
        EXPECT_FALSE (o.overlay.isVisible());
        EXPECT_EQ (o.closings, 1);
        EXPECT_FLOAT_EQ (o.frame.getDim(), 0.0f);
        EXPECT_FALSE (o.frame.getBackdrop().isValid());
        o.frame.close(); // hidden: nothing
        EXPECT_EQ (o.closings, 1);
    }
}

// `keepDimmed` is read on every step: set during a fade-out (a hand-over to another overlay), the
// dim layer is full from the next step on; an opening during the fade-out starts the fade-in again.
TEST (OverlayFrame, KeepDimmedHoldsTheDimLayerFromTheNextStep)
{
    Overlay o (cardStyle);
    o.frame.keepDimmed = true;
    o.frame.open();
    EXPECT_FLOAT_EQ (o.frame.getDim(), 1.0f);
    o.after (300);
    o.frame.keepDimmed = false;
    o.frame.close();
    o.after (60);
    EXPECT_NEAR (o.frame.getDim(), 0.25f, 0.001f);
    o.frame.keepDimmed = true;
    o.frame.close(); // already closing: only the flag changed
    o.after (30);
    EXPECT_FLOAT_EQ (o.frame.getDim(), 1.0f);

    o.frame.open();
    EXPECT_FALSE (o.frame.isClosing());
    EXPECT_FLOAT_EQ (o.card.getAlpha(), 0.0f);
    o.after (300);
    EXPECT_TRUE (o.overlay.isVisible());
    EXPECT_EQ (o.closings, 0);
}

// The owner's own animation rides on the tick: it goes on after the fade while `onTick` moves,
// starts again from `keepTicking`, and is not stepped by the tick that hides the overlay.
TEST (OverlayFrame, TheTickCarriesTheOwnersAnimationUntilItStops)
{
    Overlay o (cardStyle);
    std::vector<juce::uint32> steps;
    int movesLeft = 0;
    o.frame.onTick = [&] (juce::uint32 elapsed) {
        steps.push_back (elapsed);
        return --movesLeft > 0;
    };
    movesLeft = 3;
    o.frame.open();
    o.after (300);
    EXPECT_TRUE (Access::ticking (o.frame));
    o.after (16);
    o.after (16);
    EXPECT_FALSE (Access::ticking (o.frame));
    EXPECT_EQ (steps, (std::vector<juce::uint32> { 300, 16, 16 }));

    o.clock.advance (1000);
    o.frame.keepTicking();
    EXPECT_TRUE (Access::ticking (o.frame));
    o.after (10);
    EXPECT_EQ (steps.back(), 10u);

    steps.clear();
    movesLeft = 100;
    o.frame.close();
    o.after (60);
    o.after (60);
    EXPECT_FALSE (o.overlay.isVisible());
    EXPECT_EQ (steps.size(), 1u);
    EXPECT_FALSE (Access::ticking (o.frame));
}

// Hidden by its owner in the middle of a fade: the fade stops, the card is whole and in place, the
// dim layer and the backdrop are gone; no `onClosed`.
TEST (OverlayFrame, HidingMidFadeResetsTheCard)
{
    Overlay o (cardStyle);
    o.frame.open();
    ASSERT_TRUE (o.frame.getBackdrop().isValid());
    o.after (60);
    o.frame.close();
    o.after (30);

    o.overlay.setVisible (false);
    EXPECT_FALSE (Access::ticking (o.frame));
    EXPECT_FLOAT_EQ (o.card.getAlpha(), 1.0f);
    EXPECT_TRUE (o.card.getTransform().isIdentity());
    EXPECT_FLOAT_EQ (o.frame.getDim(), 0.0f);
    EXPECT_FALSE (o.frame.getBackdrop().isValid());
    EXPECT_FALSE (o.frame.isClosing());
    EXPECT_EQ (o.closings, 0);
}

// The backdrop is the window's size while the overlay shows, made again when it is resized, and
// none is made while it is hidden; the whole overlay can be what fades.
TEST (OverlayFrame, TheBackdropFollowsTheOverlaysSizeAndTheWholeOverlayCanFade)
{
    Overlay o ({ 1234, 0.78f, 0.0f, 3, true }, true);
    o.frame.keepDimmed = true;
    o.overlay.setBounds (0, 0, 300, 200);
    EXPECT_FALSE (o.frame.getBackdrop().isValid());

    o.frame.open();
    EXPECT_FLOAT_EQ (o.overlay.getAlpha(), 0.0f);
    EXPECT_EQ (o.frame.getBackdrop().getBounds(), o.overlay.getLocalBounds());
    o.overlay.setBounds (0, 0, 400, 300);
    EXPECT_EQ (o.frame.getBackdrop().getBounds(), o.overlay.getLocalBounds());
    // The shadows fall under the card too: darker at its centre than far beside it.
    const auto& backdrop = o.frame.getBackdrop();
    EXPECT_LT (backdrop.getPixelAt (200, 195).getBrightness(), backdrop.getPixelAt (20, 195).getBrightness());

    o.after (110);
    EXPECT_NEAR (o.overlay.getAlpha(), 0.875f, 0.003f);
    EXPECT_FLOAT_EQ (o.frame.getDim(), 1.0f);
}

// Without a backdrop the dim layer is the dim colour at the dim's strength times the tint; nothing
// shows below a strength of 0.001.
TEST (OverlayFrame, WithoutABackdropTheDimColourShowsAtItsStrength)
{
    Overlay o (cardStyle);
    o.face.removeChildComponent (&o.overlay); // nothing to capture behind it: no backdrop
    o.frame.open();
    ASSERT_FALSE (o.frame.getBackdrop().isValid());
    o.after (110);

    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (image);
        o.frame.paintBackdrop (g);
    }
    const auto expected = HousePalette::at (HousePalette::Role::dim, 0.75f * 0.62f * 255.0f);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), expected.getAlpha());
    EXPECT_NEAR (image.getPixelAt (5, 5).getRed(), expected.getRed(), 1); // stored premultiplied

    o.frame.close();
    o.after (120);
    juce::Image hidden (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (hidden);
        o.frame.paintBackdrop (g);
    }
    EXPECT_EQ (ImageProbes::maxAlpha (hidden), 0);
}

TEST (OverlayFrame, OnlyAPlainEscapeDismisses)
{
    int dismissals = 0;
    const std::function<void()> dismiss = [&dismissals] { ++dismissals; };
    const std::pair<juce::KeyPress, bool> keys[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey), true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier, 0), false },
        { juce::KeyPress ('a'), false },
    };
    for (const auto& [key, dismisses] : keys)
    {
        const auto before = dismissals;
        EXPECT_EQ (OverlayFrame::dismissOnEscape (key, dismiss), dismisses) << key.getTextDescription();
        EXPECT_EQ (dismissals - before, dismisses ? 1 : 0);
    }
    EXPECT_TRUE (OverlayFrame::dismissOnEscape (juce::KeyPress (juce::KeyPress::escapeKey), {})); // no listener: still consumed
}
