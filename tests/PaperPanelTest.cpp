/*
 * Renders panels, buttons, switches and headings into off-screen images and judges them by a few
 * pixels or by the highest alpha in a region, so no window is needed. The panel tests put a
 * component over a face of one known colour, because a panel is made from what lies behind it. The
 * pill and heading tests start from a blank image, where an alpha above zero means that something
 * was drawn. The sizes sit just on either side of the limits below which nothing may appear.
 */
#include "ImageProbes.h"
#include "TestSupport.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/PaperTextures.h"
#include "ui/foundation/ValueTexts.h"
#include "ui/windows/PaperPanel.h"
#include "ui/windows/SettingsModal.h"

#include <gtest/gtest.h>

namespace
{
    // A coloured face with a child to back.
    struct Scene
    {
        // Both components get the same bounds, so the whole overlay has the face behind it and a
        // panel made for it is 300 × 200.
        Scene()
        {
            face.setBounds (0, 0, 300, 200);
            face.addAndMakeVisible (overlay);
            overlay.setBounds (0, 0, 300, 200);
        }
        // One flat opaque colour with blue at 0xa0 (160) makes the backing easy to recognise in a
        // single pixel, wherever it is probed.
        struct Face : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff3060a0)); }
        } face;
        // Declared after the face, so it is destroyed first, while its parent still exists.
        juce::Component overlay;
    };
}

TEST (PaperPanel, NamedDrawingsAreSeededWithTheirNamesHash)
{
    // The seed must equal the string's own hash, so the same name gives the same drawing on the
    // next run too.
    EXPECT_EQ (textSeed ("settings"), juce::String ("settings").hashCode());
    EXPECT_EQ (textSeed (juce::String::fromUTF8 ("y\xc3\xb6")), juce::String::fromUTF8 ("y\xc3\xb6").hashCode());
    EXPECT_EQ (textSeed ({}), 0);
}

TEST (PaperPanel, APanelIsTheFrostedFaceTintedWithPaperAndGrainTheSameEveryTime)
{
    juce::Component orphan;
    orphan.setSize (100, 100);
    // The component has a size but no parent, so there is nothing behind it to frost and the
    // result is an invalid image.
    EXPECT_FALSE (makePaperPanel (orphan, 1, 0.62f).isValid());

    Scene scene;
    const auto a = makePaperPanel (scene.overlay, textSeed ("settings"), 0.62f);
    const auto b = makePaperPanel (scene.overlay, textSeed ("settings"), 0.62f);
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getBounds(), scene.overlay.getLocalBounds());
    // Equal seeds must give equal pixels, grain included; a random source that carried on between
    // calls would break this.
    EXPECT_TRUE (ImageProbes::samePixels (a, b));
    // Making a panel must leave the component as visible as it was before the call.
    EXPECT_TRUE (scene.overlay.isVisible());

    // Untinted the blue face shows through; fully tinted it is gone under the dim colour.
    const auto untinted = makePaperPanel (scene.overlay, 1, 0.0f).getPixelAt (150, 100);
    const auto covered = makePaperPanel (scene.overlay, 1, 1.0f).getPixelAt (150, 100);
    // The face's blue is 160; the limit of 120 leaves room for what paper and grain change at zero
    // tint.
    EXPECT_GT (untinted.getBlue(), 120);
    EXPECT_LT (covered.getBlue(), 40);
}

TEST (PaperPanel, TheCoveringTextureIsKeptForItsSize)
{
    const auto& first = paperTextureCovering (400, 300);
    if (! paperTexture().isValid())
        GTEST_SKIP() << "no paper texture";
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
    const auto data = first.getPixelData();
    // Comparing the pixel data and not the pixels shows that the second call returned the same
    // image instead of drawing an equal one.
    EXPECT_EQ (paperTextureCovering (400, 300).getPixelData(), data);
    EXPECT_FALSE (paperTextureCovering (0, 10).isValid());
}

TEST (InkPillLookAndFeel, PillsAndSwitchesDrawOnlyWhereTheyFit)
{
    SettingsModal::InkPillLookAndFeel look;
    // The image has exactly the component's size and starts blank, so any alpha found in it comes
    // from the look and feel.
    const auto drawn = [] (juce::Component& c, const std::function<void (juce::Graphics&)>& paint) {
        auto image = ImageProbes::blank (c.getWidth(), c.getHeight());
        juce::Graphics g (image);
        paint (g);
        return image;
    };

    juce::TextButton tiny ("ok"), pill ("save");
    tiny.setSize (7, 7);
    pill.setSize (80, 24);
    // The background colour passed in is the default, transparent one: what shows up for the
    // larger button is the look's own ink.
    EXPECT_EQ (ImageProbes::maxAlpha (drawn (tiny, [&] (juce::Graphics& g) { look.drawButtonBackground (g, tiny, {}, false, false); })), 0);
    EXPECT_GT (ImageProbes::maxAlpha (drawn (pill, [&] (juce::Graphics& g) { look.drawButtonBackground (g, pill, {}, false, false); })), 0);
    juce::ToggleButton notAPill ("x");
    notAPill.setSize (80, 24);
    // This has the pill's size and is highlighted, so its type alone is what keeps it from being
    // drawn.
    EXPECT_EQ (ImageProbes::maxAlpha (drawn (notAPill, [&] (juce::Graphics& g) { look.drawButtonBackground (g, notAPill, {}, true, false); })), 0);

    // Switches: invisible below 108 × 16; at exactly 108 the state word has no room.
    const auto switchImage = [&] (int w, int h) {
        juce::ToggleButton button ("Eco");
        button.setSize (w, h);
        return drawn (button, [&] (juce::Graphics& g) { look.drawToggleButton (g, button, false, false); });
    };
    // Each of the two failing sizes breaks one limit only: 107 is one pixel too narrow at a good
    // height, 15 one pixel too low at a good width.
    EXPECT_EQ (ImageProbes::maxAlpha (switchImage (107, 24)), 0);
    EXPECT_EQ (ImageProbes::maxAlpha (switchImage (200, 15)), 0);
    EXPECT_GT (ImageProbes::maxAlpha (switchImage (108, 24)), 0);
    EXPECT_EQ (ImageProbes::maxAlpha (switchImage (108, 24), { 108, 0, 0, 24 }), 0);
    // The region runs from x = 118 to the right edge at 160, where the state word now has room.
    EXPECT_GT (ImageProbes::maxAlpha (switchImage (160, 24), { 118, 0, 42, 24 }), 0);
}

TEST (InkPillLookAndFeel, AHeadingDrawsItsRuleOnlyWhenThereIsRoom)
{
    // Must be the font and spacing the heading itself uses, or textEnd would not mark where the
    // drawn text stops.
    const auto font = houseFont (11.0f).withExtraKerningFactor (houseLetterSpacing);
    const juce::String text ("library");
    const auto textEnd = static_cast<int> (letterSpacedWidth (font, text));

    for (const auto& [width, ruled] : { std::pair { textEnd + 12, false }, std::pair { textEnd + 200, true } })
    {
        auto image = ImageProbes::blank (400, 20);
        juce::Graphics g (image);
        SettingsModal::drawSectionHeading (g, text, { 0, 0, width, 20 }, 5);
        // The probe starts 14 pixels after the text, two beyond the narrow heading's own width of
        // textEnd + 12, so the letters cannot be mistaken for the rule.
        EXPECT_EQ (ImageProbes::maxAlpha (image, { textEnd + 14, 0, 400, 20 }) > 0, ruled) << width;
    }
}
