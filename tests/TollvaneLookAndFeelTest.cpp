#include "ImageProbes.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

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

// A role at an alpha: the role's colour with the alpha byte in place of its own, rounded and limited.
TEST (HousePalette, ARoleAtAnAlphaKeepsItsColour)
{
    using namespace HousePalette;
    EXPECT_EQ (at (Role::overlayInk, 0xff).getARGB(), 0xffe3cfa9u);
    EXPECT_EQ (at (Role::amber, 0x1f).getARGB(), 0x1fc99e63u);
    EXPECT_EQ (at (Role::amber, 0.5f * 255.0f).getARGB(), 0x80c99e63u);
    EXPECT_EQ (at (Role::ink, 300.0f).getAlpha(), 0xff);
    EXPECT_EQ (at (Role::ink, -4.0f).getAlpha(), 0);
    EXPECT_EQ (colourOf (Role::label).getARGB(), argbOf (Role::label));
}

namespace
{
    // The roles of the palette's table, by name, read from its header.
    std::vector<std::pair<juce::String, juce::uint32>> paletteRoles()
    {
        const auto header = juce::File (VELMO_SOURCE_DIR).getChildFile ("ui/foundation/HousePalette.h").loadFileAsString();
        std::vector<std::pair<juce::String, juce::uint32>> roles;
        for (const auto& line : juce::StringArray::fromLines (header))
        {
            const auto code = line.upToFirstOccurrenceOf ("//", false, false).trim();
            if (code.matchesWildcard ("* = 0x*,", false))
                roles.emplace_back (code.upToFirstOccurrenceOf (" ", false, false),
                                    static_cast<juce::uint32> (code.fromFirstOccurrenceOf ("0x", false, false).getHexValue64()));
        }
        return roles;
    }

    // The WCAG relative luminance of an opaque colour.
    double luminance (juce::Colour c)
    {
        const auto linear = [] (juce::uint8 byte) {
            const auto v = byte / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    }

    // The contrast of a role's colour drawn (at its own alpha) over an opaque surface.
    double contrast (HousePalette::Role text, juce::Colour surface)
    {
        const auto drawn = surface.overlaidWith (HousePalette::colourOf (text));
        const auto a = luminance (drawn), b = luminance (surface);
        return (std::max (a, b) + 0.05) / (std::min (a, b) + 0.05);
    }
}

// Every role of the palette's table is taken somewhere in the interface: the palette holds no colour
// that nothing draws.
TEST (HousePalette, EveryRoleIsUsedInTheInterface)
{
    const auto roles = paletteRoles();
    ASSERT_GT (roles.size(), 50u);

    juce::String sources;
    for (const auto& file : juce::File (VELMO_SOURCE_DIR).getChildFile ("ui").findChildFiles (juce::File::findFiles, true, "*.cpp;*.h"))
        if (file.getFileName() != "HousePalette.h")
            sources << file.loadFileAsString();

    const auto isUsed = [&sources] (const juce::String& name) {
        const auto use = "Role::" + name;
        for (int at = sources.indexOf (use); at >= 0; at = sources.indexOf (at + 1, use))
        {
            const auto next = sources[at + use.length()];
            if (! (juce::CharacterFunctions::isLetterOrDigit (next) || next == '_'))
                return true;
        }
        return false;
    };
    for (const auto& role : roles)
        EXPECT_TRUE (isUsed (role.first)) << role.first << " is not used in ui/";
}

// Texts read against what they are drawn on: each text role keeps a contrast of at least 4.5:1 over
// each of its surfaces (a translucent role drawn at its own alpha).
TEST (HousePalette, TextRolesKeepTheirContrast)
{
    using HousePalette::colourOf;
    using HousePalette::Role;

    // The surfaces: the face's ground from its darkest to its glow, the cards of menus, tooltips and
    // windows, a door window's card over the face, the look's menus and fields, and its alerts.
    const juce::Colour face[] = { colourOf (Role::panelBase), colourOf (Role::panelGlow) };
    const juce::Colour card[] = { colourOf (Role::card), colourOf (Role::panelBase).overlaidWith (colourOf (Role::overlayCardWash)) };
    const juce::Colour field[] = { colourOf (Role::fieldBrown), colourOf (Role::alertBrown) };

    struct Case
    {
        Role text;
        const juce::Colour* surfaces;
        size_t surfaceCount;
    };
    const auto on = [] (Role text, const auto& surfaces) { return Case { text, surfaces, std::size (surfaces) }; };
    const Case cases[] = {
        on (Role::ink, face),
        on (Role::light, face),
        on (Role::amber, face),
        on (Role::red, face),
        on (Role::label, face),
        on (Role::labelHover, face),
        on (Role::labelUnlit, face),
        on (Role::value, face),
        on (Role::valueHover, face),
        on (Role::valueUnlit, face),
        on (Role::valueUnlitHover, face),
        on (Role::active, face),
        on (Role::loadHigh, face),
        on (Role::overlayInk, card),
        on (Role::overlayInkHover, card),
        on (Role::overlayTitle, card),
        on (Role::overlaySection, card),
        on (Role::overlayAccentText, card),
        on (Role::light, card),
        on (Role::amber, card),
        on (Role::cream, field),
        on (Role::brass, field),
    };

    // Known exceptions: roles that read below 4.5:1 on a surface of theirs with the colours the look
    // was drawn with, kept as they are. A change that brings one to 4.5:1 takes it off this list.
    const Role belowContrast[] = {
        Role::red,             // a warning (the load figure at full): it reads by its hue, at about 3:1
        Role::labelUnlit,      // a row's label while its switch is off: dimmed with the row (3.3:1)
        Role::value,           // a value at rest, which brightens on hover (2:1)
        Role::valueHover,      // that value hovered, just under (4.2:1)
        Role::valueUnlit,      // a value in an unlit row (1.4:1)
        Role::valueUnlitHover, // hovered, as a value at rest (2:1)
        Role::overlayInk,      // a window's hints and idle pills, quiet under its title (2:1)
        Role::overlayInkHover, // a hovered pill, just under (4.4:1)
        Role::overlaySection,  // a window's section headings (3.3:1)
    };

    const auto roles = paletteRoles();
    for (const auto& c : cases)
    {
        juce::StringArray names; // the names the role's value has in the table
        for (const auto& [name, argb] : roles)
            if (argb == HousePalette::argbOf (c.text))
                names.add (name);
        SCOPED_TRACE (names.joinIntoString ("/"));

        double lowest = 100.0;
        for (size_t i = 0; i < c.surfaceCount; ++i)
            lowest = std::min (lowest, contrast (c.text, c.surfaces[i]));

        if (std::find (std::begin (belowContrast), std::end (belowContrast), c.text) != std::end (belowContrast))
            EXPECT_LT (lowest, 4.5) << "now reads at " << lowest << ":1: take it off the known exceptions";
        else
            EXPECT_GE (lowest, 4.5) << "reads at " << lowest << ":1";
    }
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
