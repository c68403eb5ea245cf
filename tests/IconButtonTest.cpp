/*
 * Checks where an IconButton draws its icon, how strongly in each state, and when it draws
 * nothing. Colours are first asked for directly through iconColour, then confirmed by painting the
 * component and reading the alpha of the result.
 */
#include "ImageProbes.h"
#include "TestSupport.h"

#include "ui/editor/IconButton.h"
#include "ui/foundation/RevealProgress.h"

#include <gtest/gtest.h>

namespace
{
    juce::Image squareIcon()
    {
        juce::Image icon (juce::Image::ARGB, 40, 40, true);
        // Opaque white, so that the painted alpha is that of the icon colour alone.
        juce::Graphics (icon).fillAll (juce::Colour (0xffffffffu));
        return icon;
    }
}

TEST (IconButton, IconSquareAndColourByState)
{
    juce::Component parent;
    IconButton button (squareIcon(), "undo");
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 28, 28);
    button.setIconScale (0.92f);
    EXPECT_EQ (button.getName(), "undo");

    const auto square = button.iconSquare();
    // 28 × 0.92 = 25.76, centred in the button.
    EXPECT_FLOAT_EQ (square.getWidth(), 25.76f);
    EXPECT_FLOAT_EQ (square.getCentreX(), 14.0f);
    EXPECT_FLOAT_EQ (square.getCentreY(), 14.0f);

    const struct
    {
        bool enabled, parentEnabled, highlighted, down;
        juce::uint8 alpha;
    } cases[] = {
        { true, true, false, false, 140 }, { true, true, true, false, 255 }, { true, true, false, true, 255 }, { false, true, true, true, 46 }, { true, false, true, false, 46 }, // faint in a disabled parent, even hovered
    };
    for (const auto& c : cases)
    {
        button.setEnabled (c.enabled);
        // In JUCE a component counts as enabled only if its parents are too, so the last case
        // fades a button that is itself enabled.
        parent.setEnabled (c.parentEnabled);
        EXPECT_EQ (button.iconColour (c.highlighted, c.down).getAlpha(), c.alpha);
    }

    // Drawn at that alpha, filling the square.
    parent.setEnabled (true);
    button.setEnabled (true);
    const auto image = TestSupport::paintComponent (button);
    EXPECT_EQ (ImageProbes::alphaAt (image, 14, 14), 140);
    // The square starts (28 - 25.76) / 2 = 1.12 in from the edge, which leaves the corner pixel
    // empty.
    EXPECT_EQ (ImageProbes::alphaAt (image, 0, 0), 0);
}

TEST (IconButton, NothingWithoutAnIconOrBeforeItsReveal)
{
    IconButton empty ({}, "redo");
    empty.setBounds (0, 0, 28, 28);
    EXPECT_EQ (ImageProbes::maxAlpha (TestSupport::paintComponent (empty)), 0);

    IconButton staggered (squareIcon(), "redo");
    staggered.setBounds (0, 0, 28, 28);
    staggered.revealOrder = 10;
    float progress = 0.05f; // before this order's ramp starts
    {
        // The progress is published only while this object lives, so both paintings must stay
        // inside the block.
        const RevealProgress::ScopedPublisher publish (progress);
        EXPECT_EQ (ImageProbes::maxAlpha (TestSupport::paintComponent (staggered)), 0);
        staggered.revealOrder = -1; // always drawn fully
        // The progress is still 0.05, so the changed order alone brings the icon back at its
        // resting alpha.
        EXPECT_EQ (ImageProbes::maxAlpha (TestSupport::paintComponent (staggered)), 140);
    }
}
