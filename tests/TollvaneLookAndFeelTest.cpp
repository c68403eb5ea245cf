#include "ImageProbes.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

namespace
{
    struct LookTest : ::testing::Test
    {
        LookTest() { setResourceLookup (&findNoResource); }
        ~LookTest() override { setResourceLookup (nullptr); }

        template <typename Draw>
        static juce::Image paint (int w, int h, Draw&& draw)
        {
            auto image = blank (w, h);
            juce::Graphics g (image);
            draw (g);
            return image;
        }

        juce::Image buttonBackground (juce::Button& button, bool highlighted, bool down, int scale = 1)
        {
            return paint (button.getWidth() * scale, button.getHeight() * scale, [&] (auto& g) {
                g.addTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
                look.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
            });
        }

        // Ink coverage of a one-unit-high underline drawn at the scale, in units of width.
        static float underlineCoverage (const juce::Image& image, int alpha, int scale)
        {
            float sum = 0.0f;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    sum += static_cast<float> (alphaAt (image, x, y)) / static_cast<float> (alpha);
            return sum / static_cast<float> (scale * scale);
        }

        TollvaneLookAndFeel look;
    };

    void expectColour (juce::Colour actual, juce::uint32 expected, int tolerance = 0)
    {
        const juce::Colour e (expected);
        EXPECT_NEAR (actual.getAlpha(), e.getAlpha(), tolerance) << actual.toDisplayString (true).toStdString();
        EXPECT_NEAR (actual.getRed(), e.getRed(), tolerance) << actual.toDisplayString (true).toStdString();
        EXPECT_NEAR (actual.getGreen(), e.getGreen(), tolerance) << actual.toDisplayString (true).toStdString();
        EXPECT_NEAR (actual.getBlue(), e.getBlue(), tolerance) << actual.toDisplayString (true).toStdString();
    }

    juce::Colour mostOpaqueColour (const juce::Image& image)
    {
        const auto p = mostOpaque (image);
        return image.getPixelAt (p.x, p.y);
    }
}

// The palette against the colours the look and the interface are specified with: a base colour
// at a use's alpha, and every role.
TEST (HousePalette, RolesAndBaseColoursHoldTheirValues)
{
    using namespace HousePalette;
    const std::pair<juce::Colour, juce::uint32> bases[] = {
        { inkAt (0x47), 0x47e3cfa9 },
        { at (lightText, 0xeb), 0xebe6d9c8 },
        { at (accent, 0x1f), 0x1fc99e63 },
        { at (cream, 0xa6), 0xa6e6c891 },
        { at (amber, 0x0f), 0x0fc8a078 },
        { at (fieldBrown, 0xff), 0xff302319 },
        { at (buttonBrown, 0xff), 0xff3e2f23 },
        { at (buttonBrownDown, 0xff), 0xff35281e },
        { at (alertBrown, 0xff), 0xff2a1c12 },
        { at (card, 0xad), 0xad0d0b09 },
        { at (thumbShadow, 0x59), 0x591d1712 },
    };
    for (const auto& [colour, argb] : bases)
        EXPECT_EQ (colour.getARGB(), argb) << std::hex << argb;

    const std::pair<Role, juce::uint32> roles[] = {
        { Role::ink, 0xffe3cfa9 },
        { Role::light, 0xffe6d9c8 },
        { Role::amber, 0xffc99e63 },
        { Role::red, 0xffb83a2a },
        { Role::card, 0xff0d0b09 },
        { Role::backdrop, 0xff141008 },
        { Role::dim, 0xff14100b },
        { Role::transparent, 0 },
        { Role::label, 0x9ee3cfa9 },
        { Role::labelHover, 0xffe6d9c8 },
        { Role::labelUnlit, 0x73e3cfa9 },
        { Role::value, 0x47e3cfa9 },
        { Role::valueHover, 0x8ce3cfa9 },
        { Role::valueUnlit, 0x27e3cfa9 },
        { Role::valueUnlitHover, 0x47e3cfa9 },
        { Role::active, 0xffc99e63 },
        { Role::underline, 0x73c99e63 },
        { Role::arc, 0x8ce3cfa9 },
        { Role::arcHover, 0xffe6d9c8 },
        { Role::dash, 0x2ee3cfa9 },
        { Role::dot, 0xffe6d9c8 },
        { Role::dotOff, 0x47e3cfa9 },
        { Role::panelBase, 0xff12100e },
        { Role::panelGlow, 0xff24190f },
        { Role::panelTopShadow, 0x66000000 },
        { Role::panelVignette, 0xb2000000 },
        { Role::grainSpeck, 0x07ffffff },
    };
    for (const auto& [role, argb] : roles)
        EXPECT_EQ (colourOf (role).getARGB(), argb) << std::hex << argb;

    EXPECT_EQ (atByte (ink, 300.0f).getAlpha(), 0xff);
    EXPECT_EQ (atByte (ink, -4.0f).getAlpha(), 0);
    EXPECT_EQ (withAlpha (accent, 0.5f).getARGB(), 0x80c99e63u);
}

TEST_F (LookTest, TheLooksTypefaceIsTheHouseFont)
{
    ASSERT_NE (look.typeface, nullptr);
    EXPECT_EQ (look.getBaseFont().getTypefaceName(), "IBM Plex Sans");
    EXPECT_NEAR (look.getBaseFont().getHeightInPoints(), 8.0f, 0.01f);
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0xff302319u);
}

TEST_F (LookTest, PlainButtonFaces)
{
    juce::TextButton button ("save");
    button.setBounds (0, 0, 120, 30);
    struct Case
    {
        bool highlighted, down;
        juce::uint32 face;
    };
    for (const auto& c : { Case { false, false, 0xff3e2f23 }, Case { true, false, 0xff4f4137 },
                           Case { false, true, 0xff35281e }, Case { true, true, 0xff35281e } })
        expectColour (buttonBackground (button, c.highlighted, c.down).getPixelAt (60, 15), c.face);

    // The editorial property set to false is a plain button.
    button.getProperties().set (HouseProperties::editorialDoor, false);
    expectColour (buttonBackground (button, false, false).getPixelAt (60, 15), 0xff3e2f23);
}

TEST_F (LookTest, EditorialButtonsAreTextWithAnInkUnderline)
{
    juce::TextButton button ("save");
    button.setBounds (0, 0, 120, 30);
    button.getProperties().set (HouseProperties::editorialDoor, true);
    button.setToggleState (true, juce::dontSendNotification);

    const auto underline = buttonBackground (button, false, false);
    EXPECT_EQ (alphaAt (underline, 60, 15), 0); // no face
    const auto ink = mostOpaque (underline);
    const auto fontHeight = houseFont (11.0f).getHeight();
    EXPECT_NEAR (static_cast<float> (ink.y), 15.0f + fontHeight / 2.0f + 3.0f, 1.0f);
    expectColour (mostOpaqueColour (underline), 0x73c99e63, 3);

    const auto text = paint (120, 30, [&] (auto& g) { look.drawButtonText (g, button, false, false); });
    expectColour (mostOpaqueColour (text), 0xffc99e63);

    // The underline spans the plain text width, rounded up, plus the kerning between characters.
    for (const juce::String label : { "x", "save" })
    {
        button.setButtonText (label);
        const auto width = std::ceil (houseFont (11.0f).getStringWidthFloat (label))
                           + static_cast<float> (label.length() - 1) * 0.08f * fontHeight;
        EXPECT_NEAR (underlineCoverage (buttonBackground (button, false, false, 8), 0x73, 8), width, 0.1f) << label;
    }
}

TEST_F (LookTest, ATogglesCornersAreHalfItsHeight)
{
    juce::ToggleButton toggle ("on");
    toggle.setBounds (0, 0, 100, 20);
    const auto off = paint (100, 20, [&] (auto& g) { look.drawToggleButton (g, toggle, false, false); });
    expectColour (off.getPixelAt (50, 4), 0xff302319);
    EXPECT_LT (alphaAt (off, 2, 2), 0x10); // outside a corner of radius 9, inside one of 4
    EXPECT_EQ (alphaAt (off, 10, 3), 255);

    toggle.setToggleState (true, juce::dontSendNotification);
    const auto on = paint (100, 20, [&] (auto& g) { look.drawToggleButton (g, toggle, false, false); });
    expectColour (on.getPixelAt (50, 4), 0x0fc8a078, 12);
}

TEST_F (LookTest, MasterFader)
{
    juce::Slider fader (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    fader.getProperties().set (HouseProperties::masterFader, true);
    fader.setBounds (0, 0, 160, 20);
    EXPECT_EQ (look.getSliderThumbRadius (fader), 4);

    const auto draw = [&] (float position) {
        return paint (160, 20, [&] (auto& g) { look.drawMasterFader (g, fader, 0, 20, position, false, false); });
    };

    // The zero mark only when the range spans 0.
    fader.setRange (-60.0, 6.0);
    const auto zero = juce::roundToInt (fader.getPositionOfValue (0.0) - 0.5);
    EXPECT_GT (maxAlpha (draw (20.0f), { zero, 6, 1, 8 }), 0x40);
    fader.setRange (0.0, 1.0);
    EXPECT_LT (maxAlpha (draw (20.0f), { zero, 6, 1, 8 }), 0x30);

    // The thumb (alpha 0.92 over its shadow) stays on the track.
    const auto atStart = draw (2.0f);
    EXPECT_GE (alphaAt (atStart, 0, 5), 235);
    EXPECT_GE (alphaAt (atStart, 6, 5), 235);
    EXPECT_LT (alphaAt (atStart, 7, 5), 0x30);
    const auto atEnd = draw (400.0f);
    EXPECT_GE (alphaAt (atEnd, 153, 5), 235);
    EXPECT_LT (alphaAt (atEnd, 152, 5), 0x30);

    const auto pressed = paint (160, 20, [&] (auto& g) { look.drawMasterFader (g, fader, 0, 20, 80.0f, true, true); });
    expectColour (pressed.getPixelAt (80, 5), 0xffc99e63);

    // Narrower than the thumb: no assertion, the thumb at the left edge.
    fader.setBounds (0, 0, 5, 20);
    EXPECT_GE (alphaAt (paint (5, 20, [&] (auto& g) { look.drawMasterFader (g, fader, 0, 20, 3.0f, false, false); }), 0, 5), 235);
}

TEST_F (LookTest, VerticalAndUnmarkedSlidersAreTheFrameworksOwn)
{
    juce::LookAndFeel_V4 v4;
    for (const auto& [style, marked] : { std::pair { juce::Slider::LinearVertical, true },
                                         std::pair { juce::Slider::LinearHorizontal, false } })
    {
        juce::Slider slider (style, juce::Slider::NoTextBox);
        if (marked)
            slider.getProperties().set (HouseProperties::masterFader, true);
        slider.setBounds (0, 0, 40, 120);
        EXPECT_EQ (look.getSliderThumbRadius (slider), v4.getSliderThumbRadius (slider));

        const auto ours = paint (40, 120, [&] (auto& g) { look.drawLinearSlider (g, 0, 0, 40, 120, 30.0f, 0.0f, 120.0f, style, slider); });
        const auto theirs = paint (40, 120, [&] (auto& g) { v4.drawLinearSlider (g, 0, 0, 40, 120, 30.0f, 0.0f, 120.0f, style, slider); });
        EXPECT_TRUE (samePixels (ours, theirs));
    }
}

TEST (TooltipPlacement, CandidatesInOrderThenClamped)
{
    struct Case
    {
        const char* what;
        juce::Point<int> pointer;
        juce::Rectangle<int> parent;
        juce::Rectangle<int> expected;
    };
    const juce::Rectangle<int> screen (0, 0, 800, 600);
    const Case cases[] = {
        { "above", { 400, 300 }, screen, { 350, 232, 100, 40 } },
        { "above, offset parent", { 500, 400 }, { 100, 100, 800, 600 }, { 450, 332, 100, 40 } },
        { "below near the top", { 400, 50 }, screen, { 350, 78, 100, 40 } },
        { "right near the left edge", { 10, 300 }, screen, { 38, 280, 100, 40 } },
        { "left near the top-right corner", { 790, 30 }, screen, { 662, 10, 100, 40 } },
        { "clamped in the corner", { 790, 5 }, screen, { 700, 0, 100, 40 } },
        { "parent smaller than the tip", { 30, 20 }, { 10, 10, 50, 20 }, { 10, 10, 50, 20 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TollvaneLookAndFeel::placeTooltip (100, 40, c.pointer, c.parent), c.expected) << c.what;
}

TEST_F (LookTest, TooltipSizes)
{
    const juce::Rectangle<int> screen (0, 0, 1600, 1000);
    const auto small = look.getTooltipBounds ("ok", { 800, 500 }, screen);
    EXPECT_EQ (small.getWidth(), 60);
    EXPECT_EQ (small.getHeight(), static_cast<int> (std::ceil (look.layoutTooltipText ("ok", 232.0f).getHeight())) + 22);

    // Text that needs more than 232 is held to it: a wrapped text is as wide as its widest line,
    // an unbreakable one as wide as the limit.
    const juce::String wrapped = "A tooltip long enough to need more than one line at the widest a tooltip may be";
    const auto layout = look.layoutTooltipText (wrapped, 232.0f);
    EXPECT_GT (layout.getNumLines(), 1);
    EXPECT_EQ (look.getTooltipBounds (wrapped, { 800, 500 }, screen).getWidth(), static_cast<int> (std::ceil (layout.getWidth())) + 28);
    const juce::String unbreakable = "/home/someone/.config/Velmo/Libraries/Grand/Samples/FarMicrophones/Sustain.flac";
    EXPECT_EQ (look.getTooltipBounds (unbreakable, { 800, 500 }, screen).getWidth(), 260);

    EXPECT_EQ (look.getTooltipBounds ("", { 800, 500 }, screen).getWidth(), 60);
}

TEST_F (LookTest, MenuItems)
{
    const auto item = [&] (bool active, bool highlighted, bool ticked) {
        return paint (200, 24, [&] (auto& g) {
            look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, active, highlighted, ticked, false, "Reset", {}, nullptr, nullptr);
        });
    };

    const auto inactiveTicked = item (false, false, true);
    expectColour (inactiveTicked.getPixelAt (12, 12), 0xffc99e63);
    const auto text = inactiveTicked.getClippedImage ({ 24, 0, 176, 24 }).createCopy();
    expectColour (mostOpaqueColour (text), 0x47e3cfa9, 5);

    const auto highlighted = item (true, true, false);
    expectColour (highlighted.getPixelAt (6, 3), 0x1fc99e63, 8);
    expectColour (mostOpaqueColour (highlighted.getClippedImage ({ 24, 0, 176, 24 }).createCopy()), 0xffe6d9c8);
    expectColour (mostOpaqueColour (item (true, false, false)), 0x8ce3cfa9, 3);

    int w = 0, h = 0;
    look.getIdealPopupMenuItemSize ("whatever it says", true, 30, w, h);
    EXPECT_EQ (std::pair (w, h), std::pair (100, 8));
    look.getIdealPopupMenuItemSize ("Reset", false, 30, w, h);
    EXPECT_EQ (w, static_cast<int> (std::ceil (houseFont (12.5f).getStringWidthFloat ("Reset"))) + 48);
    EXPECT_EQ (h, 24);
}

TEST_F (LookTest, MenuCardsAreFramedByTheirSizeAlone)
{
    const auto card = [&] (int w, int h) { return paint (w, h, [&] (auto& g) { look.drawPopupMenuBackground (g, w, h); }); };
    const auto a = card (180, 120);
    EXPECT_TRUE (samePixels (a, card (180, 120)));
    expectColour (a.getPixelAt (90, 60), 0xff0d0b09);
    EXPECT_NE (a.getPixelAt (90, 4), a.getPixelAt (90, 60)); // the frame

    const auto tiny = card (10, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ (tiny.getPixelAt (x, y).getARGB(), 0xff0d0b09u);
}
