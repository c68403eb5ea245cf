/*
 * Draws the buttons, popup menus, sliders, corner resizer and tooltips of the interface, in place
 * of JUCE's stock look. JUCE calls the methods in pairs that have to agree: one measures or picks
 * a font, another draws with the same font and margins, as with menu items and tooltips.
 * Properties set on a component select special treatment, an underlined text style for buttons and
 * a sprite track for horizontal sliders; components without them get the plain style or JUCE's own
 * drawing. The typeface loaded by the constructor is the main state kept, and drawing copes with
 * its absence.
 */
#include "TollvaneLookAndFeel.h"

#include "HouseFonts.h"
#include "InkDrawing.h"
#include "SpriteCache.h"

#include <BinaryData.h>

using namespace HousePalette;

namespace
{
    constexpr float baseFontHeight = 8.0f;
    constexpr float editorialFontHeight = 11.0f;
    constexpr float plainCorner = 4.0f;
    constexpr float menuFontHeight = 12.5f;
    constexpr float menuHeaderFontHeight = 10.0f;
    constexpr float tooltipFontHeight = 11.0f;
    constexpr float tooltipMaxTextWidth = 232.0f;
    constexpr int tooltipMinWidth = 60;
    constexpr int tooltipPointerGap = 28;
    // Half of the 7-pixel thumb, rounded up to whole pixels.
    constexpr int masterFaderThumbRadius = 4;
    constexpr float thumbWidth = 7.0f;
    constexpr int masterFaderTrackSeed = 7804;
    constexpr int menuFrameSeed = 7601;
    constexpr int tooltipFrameSeed = 7301;

    // The seed of a card's frame, which depends only on the card's size.
    int frameSeed (int width, int height, int base)
    {
        // The sum is unsigned so that large sizes wrap instead of overflowing a signed int. Width
        // and height have different weights, so swapping them changes the seed: a menu of 200 by
        // 100 gives 13100 + 1400 + 7601 = 22101.
        return static_cast<int> (static_cast<uint32_t> (height) * 131u + static_cast<uint32_t> (width) * 7u
                                 + static_cast<uint32_t> (base));
    }

    juce::Rectangle<float> cardFrameArea (int width, int height)
    {
        // The frame keeps 4.5 pixels from each side, so a card 200 wide has it from 4.5 to 195.5.
        // A card smaller than 9 pixels gets an empty frame, not a negative size.
        return { 4.5f, 4.5f, static_cast<float> (std::max (0, width - 9)), static_cast<float> (std::max (0, height - 9)) };
    }

    bool isEditorial (const juce::Component& c)
    {
        // A component without the property yields a void value, which converts to false. The value
        // counts here, whereas the master fader's property is tested just for being present.
        return static_cast<bool> (c.getProperties()[HouseProperties::editorialDoor]);
    }

    // Shared by the underline and the label of an editorial button, so that the measured width
    // fits the text drawn.
    juce::Font editorialFont()
    {
        return houseFont (editorialFontHeight).withExtraKerningFactor (houseLetterSpacing);
    }

    bool isVerticalStyle (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical;
    }

    bool isHorizontalStyle (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
               || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    }
}

TollvaneLookAndFeel::TollvaneLookAndFeel()
    : TollvaneLookAndFeel (BinaryData::IBMPlexSansRegular_ttf, size_t (BinaryData::IBMPlexSansRegular_ttfSize))
{
}

TollvaneLookAndFeel::TollvaneLookAndFeel (const void* fontData, size_t fontSize)
{
    // A null typeface is tolerated: JUCE's default sans-serif stays in place and getBaseFont falls
    // back to it.
    typeface = makeEmbeddedTypeface (fontData, fontSize);
    if (typeface != nullptr)
        setDefaultSansSerifTypeface (typeface);

    const std::pair<int, juce::Colour> colourTable[] = {
        { juce::Slider::textBoxTextColourId, at (Role::cream, 0xd9) },
        { juce::Slider::textBoxBackgroundColourId, colourOf (Role::transparent) },
        { juce::Slider::textBoxOutlineColourId, colourOf (Role::transparent) },
        { juce::Slider::textBoxHighlightColourId, at (Role::brass, 0x4c) },
        { juce::PopupMenu::backgroundColourId, at (Role::fieldBrown, 0xff) },
        { juce::PopupMenu::textColourId, at (Role::cream, 0xff) },
        { juce::PopupMenu::headerTextColourId, at (Role::cream, 0xd9) },
        { juce::PopupMenu::highlightedBackgroundColourId, at (Role::brass, 0x1f) },
        { juce::PopupMenu::highlightedTextColourId, at (Role::brass, 0xff) },
        { juce::TextEditor::backgroundColourId, at (Role::fieldBrown, 0xff) },
        { juce::TextEditor::textColourId, at (Role::cream, 0xff) },
        { juce::TextEditor::highlightColourId, at (Role::brass, 0x40) },
        { juce::TextEditor::highlightedTextColourId, at (Role::brass, 0xff) },
        { juce::TextEditor::outlineColourId, at (Role::cream, 0x24) },
        { juce::TextEditor::focusedOutlineColourId, at (Role::cream, 0x47) },
        { juce::CaretComponent::caretColourId, at (Role::cream, 0xd9) },
        { juce::AlertWindow::backgroundColourId, at (Role::alertBrown, 0xff) },
        { juce::AlertWindow::textColourId, at (Role::cream, 0xff) },
        { juce::AlertWindow::outlineColourId, at (Role::cream, 0x24) },
    };
    // These entries serve JUCE code that looks colours up by id. The drawing methods below choose
    // their own roles directly, so a change to the table does not alter them.
    for (const auto& [id, colour] : colourTable)
        setColour (id, colour);
}

TollvaneLookAndFeel::~TollvaneLookAndFeel() = default;

juce::Font TollvaneLookAndFeel::getBaseFont() const
{
    // The fallback takes 8 as JUCE's font height, the loaded face takes it as a point height.
    // These are different measures, so the two fonts need not come out equally large.
    if (typeface == nullptr)
        return juce::Font (baseFontHeight);
    return juce::Font (typeface).withPointHeight (baseFontHeight);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TollvaneLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool down)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());

    // An editorial button has no face, just a line under its text, and the toggled state takes
    // precedence over hovering and pressing.
    if (isEditorial (button))
    {
        if (button.getToggleState())
            g.setColour (at (Role::amber, 0x73));
        else
            g.setColour (at (Role::ink, highlighted || down ? 0x47 : 0x21));

        const auto font = editorialFont();
        const auto height = font.getHeight();
        const auto width = letterSpacedWidth (font, button.getButtonText());

        // The line is as wide as the label and centred like it, 3 pixels below the text's height.
        // With a button 30 high and a font height of 11 it starts at 15 + 5.5 + 3 = 23.5.
        g.fillRect ((w - width) / 2.0f, h / 2.0f + height / 2.0f + 3.0f, width, 1.0f);
        return;
    }

    // Pressed is tested first because a pressed button is usually highlighted too.
    if (down)
        g.setColour (at (Role::buttonBrownDown, 0xff));
    else if (highlighted)
        g.setColour (at (Role::buttonBrown, 0xff).brighter (0.1f));
    else
        g.setColour (at (Role::buttonBrown, 0xff));

    // The half-pixel inset puts the 1-pixel outline on whole pixels: in a button 80 wide the left
    // edge is centred on 0.5 and covers 0 to 1.
    const juce::Rectangle<float> face (0.5f, 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f));
    g.fillRoundedRectangle (face, plainCorner);
    g.setColour (at (Role::white, highlighted ? 0x47 : 0x24));
    g.drawRoundedRectangle (face, plainCorner, 1.0f);
}

juce::Font TollvaneLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getBaseFont();
}

void TollvaneLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (! isEditorial (button))
    {
        // The JUCE version asks getTextButtonFont for its font, so plain buttons still get the
        // base font.
        juce::LookAndFeel_V2::drawButtonText (g, button, highlighted, down);
        return;
    }

    g.setFont (editorialFont());
    if (button.getToggleState())
        g.setColour (at (Role::amber, 0xff));
    else if (highlighted || down)
        g.setColour (at (Role::light, 0xff));
    else
        g.setColour (at (Role::ink, 0x9e));
    g.drawText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, false);
}

void TollvaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const juce::Rectangle<float> r (1.0f, 1.0f, static_cast<float> (std::max (0, button.getWidth() - 2)),
                                    static_cast<float> (std::max (0, button.getHeight() - 2)));
    // Half the height as corner radius makes both ends semicircles: a button of 60 by 20 has a
    // face of 58 by 18 and a radius of 9.
    const auto corner = r.getHeight() / 2.0f;
    // Chosen along with the face but applied later, because filling and outlining change the
    // context's colour in between.
    juce::Colour text;

    if (button.getToggleState())
    {
        g.setColour (at (Role::brass, 0x0f));
        g.fillRoundedRectangle (r, corner);
        g.setColour (at (Role::brass, highlighted ? 0x38 : 0x26));
        g.drawRoundedRectangle (r, corner, 1.0f);
        text = at (Role::brass, 0x80);
    }
    else
    {
        g.setColour (at (Role::fieldBrown, 0xff));
        g.fillRoundedRectangle (r, corner);
        g.setColour (at (Role::white, highlighted ? 0x47 : 0x24));
        g.drawRoundedRectangle (r, corner, 1.0f);
        text = at (Role::cream, 0xa6);
    }

    g.setColour (text);
    g.setFont (getBaseFont());
    g.drawText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred, true);
}

// ---------------------------------------------------------------------------------------------
// Popup menus

void TollvaneLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The fill is opaque and reaches the window's edges; the frame is then drawn inside it.
    g.fillAll (at (Role::card, 0xff));
    g.setColour (at (Role::ink, 0x73));
    drawInkBox (g, frameSeed (width, height, menuFrameSeed), cardFrameStyle, cardFrameArea (width, height), 0.0f);
}

void TollvaneLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool,
                                             const juce::String& text, const juce::String&, const juce::Drawable*,
                                             const juce::Colour* textColour)
{
    const auto x = static_cast<float> (area.getX()), y = static_cast<float> (area.getY());
    const auto w = static_cast<float> (area.getWidth()), h = static_cast<float> (area.getHeight());

    // Returns early, so a separator never gets a highlight, dot or text.
    if (isSeparator)
    {
        g.setColour (at (Role::ink, 0x21));
        g.fillRect (x + 12.0f, y + h / 2.0f - 0.5f, std::max (0.0f, w - 24.0f), 1.0f);
        return;
    }

    // An inactive item gets no highlight under the pointer.
    if (isActive && isHighlighted)
    {
        g.setColour (at (Role::amber, 0x1f));
        g.fillRoundedRectangle (x + 4.0f, y + 1.0f, std::max (0.0f, w - 8.0f), std::max (0.0f, h - 2.0f), 3.0f);
    }

    juce::Colour colour;
    // A colour given by the caller wins over every state, even for an inactive item. Otherwise
    // inactivity is tested before highlight and tick, so a disabled ticked item keeps faint text
    // beside a full-strength dot.
    if (textColour != nullptr)
        colour = *textColour;
    else if (! isActive)
        colour = at (Role::ink, 0x47);
    else if (isHighlighted || isTicked)
        colour = at (Role::light, 0xff);
    else
        colour = at (Role::ink, 0x8c);
    g.setFont (getPopupMenuFont());

    if (isTicked)
    {
        g.setColour (at (Role::amber, 0xff));
        // The dot fills x + 9 to x + 15, inside the 24 pixels that the text below leaves free on
        // its left. That margin is there without a tick too, so labels line up.
        g.fillEllipse (x + 9.0f, y + h / 2.0f - 3.0f, 6.0f, 6.0f);
    }

    g.setColour (colour);
    g.drawText (text, area.getX() + 24, area.getY(), area.getWidth() - 32, area.getHeight(),
                juce::Justification::centredLeft, true);
}

void TollvaneLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& name)
{
    // The left margin of 12 matches the start of the separator line, and the text stands on the
    // bottom edge less 2 pixels.
    g.setFont (houseFont (menuHeaderFontHeight).withExtraKerningFactor (houseLetterSpacing));
    g.setColour (at (Role::ink, 0x73));
    // clang-format off
    g.drawText (name, juce::Rectangle<int> (area.getX() + 12, area.getY(), std::max (0, area.getWidth() - 24),
                                            std::max (0, area.getHeight() - 2)),
                // clang-format on
                juce::Justification::bottomLeft, true);
}

juce::Font TollvaneLookAndFeel::getPopupMenuFont()
{
    return houseFont (menuFontHeight);
}

void TollvaneLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                     int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 100;
        idealHeight = 8;
        return;
    }
    // Measured in the font that drawPopupMenuItem uses and rounded up. The 48 covers the 32 pixels
    // of margin taken there and leaves 16 spare: a text 80.3 wide asks for 81 + 48 = 129, of which
    // 97 are open to the text.
    idealWidth = static_cast<int> (std::ceil (getPopupMenuFont().getStringWidthFloat (text))) + 48;
    idealHeight = 24;
}

// ---------------------------------------------------------------------------------------------
// Sliders

void TollvaneLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                            juce::Slider& slider)
{
    // Vertical sliders go to JUCE even when they carry the master fader property.
    if (isVerticalStyle (style) || ! slider.getProperties().contains (HouseProperties::masterFader))
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    // The area's x and width are not passed on, since the track runs across the slider's full
    // width.
    drawMasterFader (g, slider, y, height, sliderPos, slider.isMouseOverOrDragging(), slider.isMouseButtonDown());
}

void TollvaneLookAndFeel::drawMasterFader (juce::Graphics& g, juce::Slider& slider, int y, int height, float sliderPos,
                                           bool hovered, bool pressed)
{
    const auto brightness = hovered ? 1.0f : 0.92f;
    const auto cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    const auto span = static_cast<float> (slider.getWidth());

    // A failed drawSprite has drawn nothing, so the ink stroke can take its place on the same
    // centre line. The colour is set afresh in each step because drawSprite leaves its tint in the
    // context.
    if (! drawSprite (g, SpriteIds::faderTracks, at (Role::ink, 0xff), 2, 0.0f, span, cy))
    {
        g.setColour (at (Role::ink, 0x21));
        drawInkStroke (g, masterFaderTrackSeed, { 1.0f, 1.0f, true, true, 1.0f, false }, { 0.0f, cy }, { span, cy });
    }

    // The zero mark needs a range with values on both sides: -60 to 6 gets one, 0 to 1 does not.
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
    {
        const auto p = static_cast<float> (slider.getPositionOfValue (0.0));
        g.setColour (at (Role::ink, 0x57));
        g.fillRect (p - 0.5f, cy - 4.0f, 1.0f, 8.0f);
    }

    // Kept inside the track; a track narrower than the thumb puts the thumb at its left edge.
    const auto half = thumbWidth / 2.0f;
    // The lower limit is applied last, so it wins when the track is too narrow. With a span of 200
    // the centre stays within 3.5 and 196.5; with a span of 5 the upper limit is 1.5, and the
    // result is still 3.5, which puts the left edge at 0.
    const auto centre = std::max (half, std::min (sliderPos, span - half));
    const auto left = centre - half;
    // The shadow is painted first and one pixel lower, so the thumb covers all but a thin strip at
    // its bottom.
    g.setColour (at (Role::thumbShadow, 0x59));
    g.fillRoundedRectangle (left, cy - 6.0f, thumbWidth, 14.0f, 2.0f);
    g.setColour (pressed ? at (Role::amber, 0xff) : at (Role::light, brightness * 255.0f));
    g.fillRoundedRectangle (left, cy - 7.0f, thumbWidth, 14.0f, 2.0f);
}

int TollvaneLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // JUCE insets the slider's travel by this radius at each end, which leaves room for the thumb
    // at the extremes. The test has to accept the horizontal sliders that drawLinearSlider hands
    // to drawMasterFader.
    if (isHorizontalStyle (slider.getSliderStyle()) && slider.getProperties().contains (HouseProperties::masterFader))
        return masterFaderThumbRadius;
    return juce::LookAndFeel_V4::getSliderThumbRadius (slider);
}

// ---------------------------------------------------------------------------------------------
// Corner resizer and tooltips

void TollvaneLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    if (isMouseDragging)
        g.setColour (at (Role::amber, 0xff));
    else
        g.setColour (at (Role::ink, isMouseOver ? 0x73 : 0x47));

    const auto fw = static_cast<float> (w), fh = static_cast<float> (h);
    // Each stroke runs from the bottom edge up to the right edge, and a larger fraction makes it
    // shorter. In a corner of 24 by 24 they go from (8, 22) to (22, 8), (14, 22) to (22, 14) and
    // (20, 22) to (22, 20).
    const std::pair<float, int> strokes[] = { { 0.25f, 7838 }, { 0.5f, 7875 }, { 0.75f, 7912 } };
    for (const auto& [f, seed] : strokes)
        drawInkStroke (g, seed, resizerStyle, { fw * f + 2.0f, fh - 2.0f }, { fw - 2.0f, fh * f + 2.0f });
}

// Used both to size the tooltip and to draw it, so that the lines break in the same places.
juce::TextLayout TollvaneLookAndFeel::layoutTooltipText (const juce::String& text, float maxWidth) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setLineSpacing (2.0f);
    s.append (text, houseFont (tooltipFontHeight), at (Role::ink, 0x9e));

    juce::TextLayout layout;
    layout.createLayout (s, maxWidth);
    return layout;
}

juce::Rectangle<int> TollvaneLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                            juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, tooltipMaxTextWidth);
    const auto d = static_cast<int> (std::ceil (layout.getWidth()));
    // The 28 is the text's side margins, 14 each, and drawTooltip subtracts it again. A text 100
    // wide gives 128, and one at the limit gives 232 + 28 = 260. Texts under 32 share the minimum
    // of 60, which is just what 32 + 28 gives, so the width does not jump there.
    const auto width = d < 32 ? tooltipMinWidth : std::min (d, static_cast<int> (tooltipMaxTextWidth)) + 28;
    // Of the 22 extra rows, 10 lie above the text; the drawing area is 2 rows taller than the
    // measured text.
    const auto height = static_cast<int> (std::ceil (layout.getHeight())) + 22;
    return placeTooltip (width, height, screenPos, parentArea);
}

juce::Rectangle<int> TollvaneLookAndFeel::placeTooltip (int width, int height, juce::Point<int> pointer,
                                                        juce::Rectangle<int> parentArea)
{
    const auto sx = pointer.x, sy = pointer.y;
    // Tried in order: above the pointer, below, right, left; the first that fits wholly inside the
    // parent wins. At pointer (400, 300) in an area of 800 by 600 at the origin, a tip of 128 by
    // 40 goes to (336, 232), ending 28 pixels above the pointer. With the pointer at y = 50 the
    // top would be -18, so it goes below, at 78.
    const juce::Rectangle<int> candidates[] = {
        { sx - width / 2, sy - height - tooltipPointerGap, width, height },
        { sx - width / 2, sy + tooltipPointerGap, width, height },
        { sx + tooltipPointerGap, sy - height / 2, width, height },
        { sx - 2 * (width / 2) - tooltipPointerGap, sy - height / 2, width, height },
    };
    for (const auto& c : candidates)
        if (parentArea.contains (c))
            return c;

    const auto px = parentArea.getX(), py = parentArea.getY();
    const auto pw = parentArea.getWidth(), ph = parentArea.getHeight();
    // When no place fits, the position above the pointer is pushed into the parent and the size is
    // cut to it. The max with 0 keeps the upper limit from falling under the lower one, which
    // std::clamp requires, when the tip is larger than the parent.
    return { std::clamp (sx - width / 2, px, px + std::max (0, pw - width)),
             std::clamp (sy - height - tooltipPointerGap, py, py + std::max (0, ph - height)),
             std::min (width, pw), std::min (height, ph) };
}

void TollvaneLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // Fill and frame share this rectangle, so the 4.5-pixel margin stays unpainted. The fill is
    // translucent, unlike a menu's.
    const auto r = cardFrameArea (width, height);
    g.setColour (at (Role::card, 0xad));
    g.fillRect (r);
    g.setColour (at (Role::ink, 0x73));
    drawInkBox (g, frameSeed (width, height, tooltipFrameSeed), cardFrameStyle, r, 0.0f);

    // The width less 28 is at least the rounded-up text width measured in getTooltipBounds, unless
    // the parent forced the tip to be narrower; then the text wraps anew.
    layoutTooltipText (text, static_cast<float> (width - 28))
        .draw (g, { 14.0f, 10.0f, static_cast<float> (width - 28), static_cast<float> (height - 20) });
}
