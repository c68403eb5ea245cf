/*
 * Runs a titled card over a backdrop: it places the card, keeps its frame as a ready-drawn image,
 * and paints the title, hint, close glyph and section headings over that. A resize sets the
 * panel's bounds, the panel's own resize leads to layoutPanel, and that renews the image when the
 * size has changed and hands the remaining space to layoutContent. Windows named in the size table
 * have a fixed width, a capped height and their own sprites; others take their height from
 * contentHeight. Clicks and Escape only report through onDismiss, while open and close pass to the
 * overlay frame.
 */
#include "ui/windows/V2Window.h"

#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/FillSlider.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/ModuleRow.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/ValueTexts.h"

int V2Window::openCount = 0;

namespace
{
    using HousePalette::colourOf;
    using Role = HousePalette::Role;

    // The card sizes of the named windows: the size at which the title sprite would be drawn
    // unscaled (the card is about half as large) and the card's top.
    struct DoorWindowSize
    {
        const char* name;
        int width;
        int height;
        int top;
    };
    // The row number also picks the sprites: "response" is row 1 and uses 23 for its card and 26
    // for its underline. A fourth row would take 25 for its card, which is already the first row's
    // underline, so the ids would have to be moved apart first.
    constexpr DoorWindowSize doorWindowSizes[] = {
        { "workbench", 1000, 956, 96 },
        { "response", 1280, 1016, 80 },
        { "finish", 1080, 1136, 36 },
    };

    constexpr SpriteId titleCardSprite = 22; // + the row of the named size
    constexpr SpriteId titleUnderlineSprite = 25;

    // Card geometry, in design units.
    namespace Card
    {
        constexpr int namedInset = 12;
        constexpr int bottomMargin = 42;
        constexpr int centreX = 567;
        constexpr int leftOfCentre = 555; // the panel's x is this minus a quarter of the sprite size
        constexpr float unnamedLeft = 0.24f;
        constexpr int unnamedContentMargin = 64;
        constexpr int unnamedTopReserve = 165;
        constexpr int unnamedChrome = 46;
        constexpr int unnamedBottom = 54;
        constexpr int unnamedRight = 32;
        constexpr float corner = 6.0f;
        constexpr float minimumSpriteScale = 0.375f;
        constexpr float maximumSpriteScale = 0.625f;
        constexpr float underlineY = 28.5f;
        constexpr float boxInset = 4.0f;
        constexpr float dividerRise = 10.0f;
        constexpr float dividerIndent = 16.0f;
        constexpr float jitterBase = 12.0f;
        constexpr float jitterRange = 2.0f;
        constexpr int titleBand = 44;
        constexpr int compactBand = 30;
        constexpr int compactGap = 16;
        constexpr int closeSize = 30;
        constexpr float glyphSize = 18.0f;
        constexpr int crossSeedOffset = 3; // the drawn close cross: after the underline's and the divider's seeds
        constexpr int titleMargin = 16;
        constexpr int contentIndent = 16;
        constexpr int bottomGap = 16;
        constexpr int tightBottomGap = 6;
    }
    static_assert (Card::leftOfCentre + Card::namedInset == Card::centreX);

    const InkStrokeStyle underlineStyle { 1.2f, 1.0f, true, true, 1.0f, false };
    const InkStrokeStyle boxStyle { 2.0f, 1.0f, true, true, 1.0f, false };
    const InkStrokeStyle dividerStyle { 1.0f, 1.0f, true, true, 1.0f, false };

    constexpr int expandedRowExtra = 34;

    const juce::String hintText = juce::String::fromUTF8 ("esc \xc2\xb7 click outside \xc2\xb7 click the door again");
}

// The name is lowered because the table lookup compares exactly. The overlay frame's seed is
// computed from windowName, so windowName has to be declared ahead of overlayFrame.
V2Window::V2Window (const juce::String& name)
    : windowName (name.toLowerCase()), overlayFrame (*this, panel, { textSeed (windowName), backdropTint, slideUnits })
{
    setWantsKeyboardFocus (true);
    panel.setName ("panel");
    addAndMakeVisible (panel);
    headingFont = houseFont (10.0f).withExtraKerningFactor (0.18f);
    titleFont = houseFont (11.0f).withExtraKerningFactor (houseLetterSpacing);
    hintFont = houseFont (10.0f);
    // The hover changes only the close glyph, so just its area is repainted, cut to the panel.
    closeHover.onChange = [this] { panel.repaint (closeArea.getIntersection (panel.getLocalBounds())); };

    // The hint shows on the first openings of any window; the two shadows fall around the card only.
    overlayFrame.onOpening = [this] {
        // The test comes before the count: with a limit of 3, the openings that find 0, 1 and 2
        // show the hint and the fourth does not.
        showHint = openCount < hintedOpenings;
        ++openCount;
    };
    overlayFrame.onClosed = [this] {
        // Looked up when the fade-out has ended, so the owner may set or replace onClosed after
        // construction.
        if (onClosed)
            onClosed();
    };
    overlayFrame.shadowedCard = [this] { return cardBounds(); };
}

V2Window::~V2Window()
{
    // The hover's callback reaches the panel through this window, so the timer stops before the
    // members are destroyed.
    closeHover.stopTimer();
}

int V2Window::namedRow() const
{
    for (int row = 0; row < static_cast<int> (std::size (doorWindowSizes)); ++row)
        if (windowName == doorWindowSizes[row].name)
            return row;
    return -1;
}

//==============================================================================
int V2Window::rowHeight (const ModuleRow& row)
{
    return (row.compact ? ModuleRow::compactRowHeight : ModuleRow::rowHeight) + (row.expanded ? expandedRowExtra : 0);
}

int V2Window::stackRows (const std::vector<ModuleRow*>& rows, juce::Rectangle<int> area)
{
    auto y = area.getY();
    for (auto* row : rows)
    {
        // A row gets no more than the space left: in an area 100 high, three rows of 40 become 40,
        // 40 and 20, and a fourth gets height 0. The returned y is therefore at most the area's
        // bottom, unless rows is followed by other content placed by the caller.
        const auto h = std::max (0, std::min (rowHeight (*row), area.getBottom() - y));
        row->setBounds (area.getX(), y, area.getWidth(), h);
        y += h;
    }
    return y;
}

void V2Window::addSection (const juce::String& title, std::initializer_list<ModuleRow*> rows)
{
    // Only pointers are kept, and adding a row to the panel does not pass ownership, so the rows
    // must outlive their use here. The heading area starts empty.
    sections.push_back ({ title.toLowerCase(), std::vector<ModuleRow*> (rows), {} });
    for (auto* row : rows)
    {
        panel.addAndMakeVisible (row);
        row->makeCompact();
        row->onExpandToggled = [this] (ModuleRow* toggled) { collapseAllBut (toggled); };
    }
}

void V2Window::collapseAllBut (ModuleRow* expandedRow)
{
    // The toggled row keeps the state it has just taken; a null argument would collapse every row.
    for (auto& section : sections)
        for (auto* row : section.rows)
            if (row != expandedRow)
                row->setExpanded (false);

    resized();
    // Called directly because JUCE reports a resize only when the size changes: a named card often
    // keeps its size when a row expands, and its rows would otherwise stay where they were.
    layoutPanel();
    panel.repaint();
}

int V2Window::contentHeight (int)
{
    // With no content height, an unnamed window's card is at most 46 units tall.
    return 0;
}

void V2Window::layoutContent (juce::Rectangle<int>) {}

void V2Window::paintContent (juce::Graphics&) {}

//==============================================================================
void V2Window::resized()
{
    const auto width = getWidth(), height = getHeight();
    if (const auto row = namedRow(); row >= 0)
    {
        const auto& size = doorWindowSizes[row];
        cardInset = Card::namedInset;
        // The card takes half the table's height unless the window is too short: "workbench" gets
        // 478, but in a window 600 high only 600 - 96 - 42 = 462. The panel is larger by the inset
        // on each side, which leaves room around the card.
        const auto ph = std::min (height - size.top - Card::bottomMargin, size.height / 2);
        panel.setBounds (Card::leftOfCentre - size.width / 4, size.top - Card::namedInset, size.width / 2 + 2 * Card::namedInset,
                         std::max (ph + 2 * Card::namedInset, 0));
    }
    else
    {
        cardInset = 0;
        const auto left = juce::roundToInt (static_cast<float> (width) * Card::unnamedLeft);
        // The width asked about is the width layoutContent later receives: the margin of 64 is the
        // 32 right of the card plus two indents of 16. At a window width of 1000 the card starts
        // at 240, is 728 wide and offers 696.
        const auto content = contentHeight (width - left - Card::unnamedContentMargin);
        const auto ph = std::min (height - Card::unnamedTopReserve, content + Card::unnamedChrome);
        // The card hangs from the bottom, 54 units above the window's edge, and grows upwards. In
        // a window 700 high, content of 300 gives a height of 346 and a top of 300; the height
        // stops at 535.
        panel.setBounds (left, height - ph - Card::unnamedBottom, width - left - Card::unnamedRight, ph);
    }
}

juce::Rectangle<int> V2Window::cardBounds() const
{
    // The result is in the window's coordinates. Limiting the inset to half the panel keeps a tiny
    // panel from giving a negative size.
    return panel.getBounds().reduced (std::min (cardInset, panel.getWidth() / 2), std::min (cardInset, panel.getHeight() / 2));
}

void V2Window::focusOfChildComponentChanged (FocusChangeType)
{
    overlayFrame.focusMoved();
}

//==============================================================================
void V2Window::layoutPanel()
{
    const auto w = panel.getWidth(), h = panel.getHeight();
    const auto i = cardInset;
    const auto cw = std::max (w - 2 * i, 0), ch = std::max (h - 2 * i, 0);

    // The frame is redrawn for a new size only, so a change of drawsDivider at the same size does
    // not show by itself. A panel without area is skipped, as no image can be made for it.
    if ((! cardImage.isValid() || cardImage.getWidth() != w || cardImage.getHeight() != h) && w >= 1 && h >= 1)
        drawCardImage (w, h);

    const auto band = compactTitle ? Card::compactBand : Card::titleBand;
    const auto bandH = std::min (ch, band);
    const auto closeW = std::min (Card::closeSize, cw);
    // The button sits at the bottom of the title band: 14 below the card's top in the normal band
    // of 44, level with the top in the compact band of 30.
    const auto closeY = i + std::min (band - Card::closeSize, bandH);
    closeArea = { i + cw - closeW, closeY, closeW, Card::closeSize };
    const auto m = std::min (Card::titleMargin, cw - closeW);
    // Title and hint share one area, the name at its left and the hint at its right. For a
    // "workbench" card 500 wide with inset 12, the button starts at x 482 and this area runs from
    // 28 to 482.
    titleArea = hintArea = { i + m, closeY, cw - closeW - m, bandH - (closeY - i) };

    auto y = i + bandH;
    auto rest = ch - bandH;
    if (compactTitle)
    {
        const auto gap = std::min (Card::compactGap, rest);
        y += gap;
        rest -= gap;
    }
    const auto r = tightBottom ? Card::tightBottomGap : Card::bottomGap;
    // Raising the width to two indents before taking them off gives 0 on a narrow card, never a
    // negative width.
    layoutContent ({ i + Card::contentIndent, y, std::max (cw, 2 * Card::contentIndent) - 2 * Card::contentIndent, std::max (rest - r, 0) });
}

void V2Window::drawCardImage (int w, int h)
{
    const auto i = static_cast<float> (cardInset);
    const auto cw = static_cast<float> (std::max (w - 2 * cardInset, 0)), ch = static_cast<float> (std::max (h - 2 * cardInset, 0));

    cardImage = juce::Image (juce::Image::ARGB, w, h, true);
    cardFromSprite = false;
    juce::Graphics g (cardImage);
    g.setColour (colourOf (Role::overlayCardWash));
    g.fillRoundedRectangle ({ i, i, cw, ch }, Card::corner);

    const auto seed = textSeed (windowName);
    const auto t = namedRow();
    // The jitter is seeded by the name, so a window's lines keep their ends through every redraw.
    // Its offset of 7 keeps it apart from the seeds of the box, underline, divider and cross,
    // which use 0 to 3.
    juce::Random jitter (static_cast<juce::int64> (seed) + 7);
    const auto u1 = jitter.nextFloat();
    const auto u2 = jitter.nextFloat();
    const auto a = Card::jitterBase + Card::jitterRange * u1, b = Card::jitterBase + Card::jitterRange * u2;

    // The underline becomes part of the card image only when there is no sprite for it; otherwise
    // paintPanel draws the sprite in amber under the title.
    if (t < 0 || ! getSprite (titleUnderlineSprite + t).image.isValid())
    {
        g.setColour (colourOf (Role::overlayInk));
        drawInkStroke (g, seed + 1, underlineStyle, { i + a, i + Card::underlineY }, { i + cw - b, i + Card::underlineY });
    }

    if (t >= 0)
    {
        const auto& size = doorWindowSizes[t];
        const auto sx = cw / static_cast<float> (size.width), sy = ch / static_cast<float> (size.height);
        const auto& sprite = getSprite (titleCardSprite + t);
        // Outside this range the sprite gives way to the inked box. "workbench" is normally at 0.5
        // both ways; in a window 496 high its card is 358 tall, 358 / 956 is just under 0.375, and
        // the box is drawn.
        const auto fits = [] (float s) { return s >= Card::minimumSpriteScale && s <= Card::maximumSpriteScale; };
        if (fits (sx) && fits (sy) && sprite.image.isValid())
        {
            const auto centre = sprite.bounds.toFloat().getCentre();
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setColour (colourOf (Role::light));
            // The translation takes off the scaled centre of the sprite's bounds, so that centre
            // lands on the card's centre even when the two scales differ.
            drawAlphaMask (g, sprite.image,
                           juce::AffineTransform::scale (sx, sy).translated (i + cw * 0.5f - centre.x * sx, i + ch * 0.5f - centre.y * sy));
            cardFromSprite = true;
            // Leaving here skips the inked box and the divider, so drawsDivider has an effect only
            // on a card drawn without the sprite.
            return;
        }
    }

    g.setColour (colourOf (Role::overlayInk));
    drawInkBox (g, seed, boxStyle,
                { i + Card::boxInset, i + Card::boxInset, std::max (cw - 2 * Card::boxInset, 0.0f), std::max (ch - 2 * Card::boxInset, 0.0f) },
                0.0f);
    if (drawsDivider)
    {
        g.setColour (colourOf (Role::overlayRule));
        // The two jitters swap sides compared with the underline, so the lines do not repeat the
        // same pair of end offsets.
        drawInkStroke (g, seed + 2, dividerStyle, { i + Card::dividerIndent + b, i + ch - Card::dividerRise },
                       { i + cw - Card::dividerIndent - a, i + ch - Card::dividerRise });
    }
}

void V2Window::paintPanel (juce::Graphics& g)
{
    if (cardImage.isValid())
        g.drawImageAt (cardImage, 0, 0);

    g.setFont (titleFont);
    g.setColour (colourOf (Role::overlayTitle));
    g.drawText (windowName, titleArea, juce::Justification::centredLeft, false);

    if (const auto t = namedRow(); t >= 0)
    {
        // The text is centred vertically, so its baseline lies half of ascent minus descent below
        // the middle. With ascent 9, descent 3 and a middle of 41 it is 44, and the underline's
        // position comes to 46.5.
        const auto baseline = static_cast<float> (titleArea.getY() + titleArea.getHeight() / 2)
                              + (titleFont.getAscent() - titleFont.getDescent()) * 0.5f;
        drawSprite (g, titleUnderlineSprite + t, colourOf (Role::amber), 0, static_cast<float> (titleArea.getX()),
                    letterSpacedWidth (titleFont, windowName), baseline + titleFont.getDescent() * 0.5f + 1.0f);
    }

    if (showHint)
    {
        g.setFont (hintFont);
        g.setColour (colourOf (Role::overlayInk));
        g.drawText (hintText, hintArea, juce::Justification::centredRight, false);
    }

    OverlayFrame::drawCloseGlyph (g, closeArea.toFloat().withSizeKeepingCentre (Card::glyphSize, Card::glyphSize),
                                  colourOf (Role::overlayInkHover).interpolatedWith (colourOf (Role::light), closeHover.value),
                                  textSeed (windowName) + Card::crossSeedOffset);

    g.setFont (headingFont);
    g.setColour (colourOf (Role::overlaySection));
    for (const auto& section : sections)
        g.drawText (section.title, section.headingArea, juce::Justification::bottomLeft, false);

    // Content is painted last and so covers the card, title and headings where they overlap.
    paintContent (g);
}

void V2Window::paint (juce::Graphics& g)
{
    overlayFrame.paintBackdrop (g);
}

//==============================================================================
void V2Window::open()
{
    overlayFrame.open();
}

void V2Window::close()
{
    overlayFrame.close();
}

//==============================================================================
void V2Window::mouseDown (const juce::MouseEvent&)
{
    // Presses on the card go to the panel or its children, so what arrives here is a press beside
    // the card, including the inset margin that the panel's hitTest turns down.
    if (onDismiss)
        onDismiss();
}

bool V2Window::keyPressed (const juce::KeyPress& key)
{
    return OverlayFrame::dismissOnEscape (key, onDismiss);
}

std::vector<HitAreaSource::Area> V2Window::hitAreas() const
{
    // The close area is kept in panel coordinates and has to be moved by the panel's position; the
    // card's bounds are already in the window's. The close area lies within the card.
    return { { "close", closeArea + panel.getPosition() }, { "card", cardBounds() } };
}

//==============================================================================
void V2Window::Panel::mouseMove (const juce::MouseEvent& e)
{
    const auto hovered = owner.closeArea.contains (e.getPosition());
    // Nothing happens until the pointer crosses the button's edge, so moves within it do not
    // restart the animation.
    if (hovered == owner.closeHovered)
        return;

    owner.closeHovered = hovered;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    owner.closeHover.animateTo (hovered ? 1.0f : 0.0f);
}

void V2Window::Panel::mouseExit (const juce::MouseEvent&)
{
    if (! owner.closeHovered)
        return;

    owner.closeHovered = false;
    owner.closeHover.animateTo (0.0f);
}

void V2Window::Panel::mouseDown (const juce::MouseEvent& e)
{
    if (owner.closeArea.contains (e.getPosition()) && owner.onDismiss)
        owner.onDismiss();
}

bool V2Window::Panel::hitTest (int x, int y)
{
    const auto i = owner.cardInset, w = getWidth(), h = getHeight();
    // The far edges are exclusive: a panel 524 wide with inset 12 takes x from 12 to 511. When the
    // insets use up the whole width, right equals the left edge and no point hits.
    const auto right = w - 2 * i > 0 ? w - i : i;
    const auto bottom = h - 2 * i > 0 ? h - i : i;
    return i <= x && i <= y && x < right && y < bottom;
}

void V2Window::Panel::paint (juce::Graphics& g)
{
    owner.paintPanel (g);
}

void V2Window::Panel::resized()
{
    // This runs when the size changes, not when the panel merely moves; the layout is in panel
    // coordinates and stays valid after a move.
    owner.layoutPanel();
}
