/*
 * Checks the images a tooltip window keeps of what lies beneath it, one sharp and one frosted.
 * Without a parent there is nothing to copy and both stay null. Inside an editor's holder, showing
 * the window fills them, and two plain coloured halves under it make each pixel tell which place
 * it was copied from.
 */
#include "ImageProbes.h"
#include "TestSupport.h"

#include "ui/editor/VelmoTooltipWindow.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

namespace
{
    struct Filled : juce::Component, juce::SettableTooltipClient
    {
        explicit Filled (juce::Colour c) : colour (c) {}
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour;
    };

    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (400, 300); }
    };
}

TEST (VelmoTooltipWindow, AParentlessWindowHasNoBackdropAndShowsOnlyTheCard)
{
    TollvaneLookAndFeel look;
    VelmoTooltipWindow window (nullptr);
    window.setLookAndFeel (&look);
    window.setSize (120, 40);
    // Called directly, because this window is never made visible.
    window.refreshBackdrop();
    EXPECT_TRUE (window.backdrop.isNull());
    EXPECT_TRUE (window.frostedBackdrop.isNull());

    // The tip asked for is the tip painted (the framework gives tips only to a process in front).
    Filled tipped (juce::Colours::red);
    tipped.setTooltip ("a tip");
    // The call must store what it returns. EXPECT_EQ takes lastTip by reference and compares after
    // the call, so a "old" left standing would differ from the tip returned, be it "a tip" or
    // empty.
    window.lastTip = "old";
    EXPECT_EQ (window.getTipFor (tipped), window.lastTip);

    const auto image = TestSupport::paintComponent (window);
    EXPECT_GT (maxAlpha (image), 0); // the look's card
    window.setLookAndFeel (nullptr);
}

// In the editor's content holder the window shows, under its card, what lies beneath it; the
// snapshot hides and shows the window without starting another refresh.
TEST (VelmoTooltipWindow, TheBackdropIsWhatLiesBeneathFrostedUnderTheCard)
{
    setResourceLookup (&findNoResource);
    // Declared before the editor, so that it outlives it.
    TestSupport::ParameterHost processor;
    TollvaneLookAndFeel look;
    Editor editor (processor);
    editor.setLookAndFeel (&look);
    juce::Component holder;
    editor.addAndMakeVisible (holder);
    holder.setBounds (0, 0, 400, 300);
    Filled left (juce::Colours::red), right (juce::Colours::blue);
    holder.addAndMakeVisible (left);
    holder.addAndMakeVisible (right);
    left.setBounds (0, 0, 200, 300);
    right.setBounds (200, 0, 200, 300);

    VelmoTooltipWindow window (&holder);
    window.setLookAndFeel (&look);
    EXPECT_EQ (window.getParentComponent(), &holder);
    // The bounds are set before the window is shown, since showing it takes the snapshot. The
    // colours meet at x = 200 of the holder, which is x = 50 of the window.
    window.setBounds (150, 100, 100, 40); // half over red, half over blue
    window.setVisible (true);

    ASSERT_EQ (window.backdrop.getBounds(), juce::Rectangle<int> (0, 0, 100, 40));
    EXPECT_EQ (window.backdrop.getPixelAt (10, 20), juce::Colours::red);
    EXPECT_EQ (window.backdrop.getPixelAt (90, 20), juce::Colours::blue);
    ASSERT_EQ (window.frostedBackdrop.getBounds(), window.backdrop.getBounds());
    // This pixel is the first blue column, so red in it can only come from the blur.
    const auto frostedMiddle = window.frostedBackdrop.getPixelAt (50, 20);
    EXPECT_GT (frostedMiddle.getRed(), 40);
    EXPECT_GT (frostedMiddle.getBlue(), 40); // blurred across the edge
    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (window.refreshing);

    // The area is inset by 4 on each side: 100 − 8 = 92 and 40 − 8 = 32. For 6 × 6 that would be
    // −2, and the size is held at 1.
    EXPECT_EQ (VelmoTooltipWindow::frostedArea (100, 40), juce::Rectangle<int> (4, 4, 92, 32));
    EXPECT_EQ (VelmoTooltipWindow::frostedArea (6, 6), juce::Rectangle<int> (4, 4, 1, 1));

    window.setLookAndFeel (nullptr);
    editor.setLookAndFeel (nullptr);
    setResourceLookup (nullptr);
}
