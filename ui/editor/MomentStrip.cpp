/*
 * Draws the current moment's name between two arrows with its kind above, and turns presses into
 * steps or a click callback. Everything shown derives from the preset manager: refresh copies the
 * name and kind, layoutAreas measures them and places the rectangles, and painting, hit testing
 * and hover all read those same rectangles. A refresh comes from the constructor, from the
 * manager's change message or straight after an arrow press. Hovering only starts animators, whose
 * callbacks repaint the area concerned. The manager is held by reference and has to outlive the
 * strip.
 */
#include "ui/editor/MomentStrip.h"

#include "core/PresetManager.h"
#include "ui/foundation/AlphaMask.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/ValueTexts.h"
#include "ui/windows/MomentLoadCheck.h"

#include <cmath>

namespace
{
    // The strip's geometry in design units.
    constexpr float kindFontHeight = 10.0f;
    // With framePadding this gives a frame of 90, exactly what minStripWidth leaves after
    // arrowsAndGaps (178 - 88), so the cap never goes below the minimum.
    constexpr int minNameWidth = 74;   // the frame is never narrower than this plus its padding
    constexpr int framePadding = 16;   // 8 on each side of the name
    constexpr int minStripWidth = 178; // below this the frame keeps its minimum
    // Eight more than groupExtra, so a frame at its cap still leaves 4 units free on each side of
    // the group.
    constexpr int arrowsAndGaps = 88;  // what the frame leaves for the arrows and their gaps
    constexpr int minNameHeight = 29;
    constexpr int rowPadding = 6; // the row is this much taller than the name
    // The sum of kindGap and rowPadding, which is all the block holds besides the name and kind
    // heights. Change it together with them or the block sits off centre.
    constexpr int blockGaps = 12; // kept free around the kind line and the row
    constexpr int kindGap = 6;    // between the kind line and the row
    constexpr int arrowWidth = 28;
    constexpr int arrowGap = 12;                            // between an arrow and the frame
    constexpr int groupExtra = 2 * (arrowWidth + arrowGap); // the group is the frame plus this
    constexpr float iconSide = 14.0f;
    constexpr int nameHoverMargin = 6; // the frame's hover glow reaches this far out

    // The slate behind the name: its opaque part is drawn over the frame's design box.
    constexpr SpriteId slateSprite = 12;
    constexpr float slateDesignWidth = 180.0f, slateDesignHeight = 70.0f;
    constexpr float hoverThreshold = 0.001f;
    // A fully hovered slate gets a second pass at alpha 0.6 * 255 = 153; the inked box scales its
    // own alpha of 71 by the same factor.
    constexpr float slateHoverStrength = 0.6f;

    // Without the slate: a hand-inked box.
    constexpr int frameInkSeed = 7402;
    constexpr InkStrokeStyle frameInkStyle { 1.2f, 1.0f, true, true, 1.0f, false };
    constexpr juce::uint8 frameInkAlpha = 0x47;

    constexpr juce::uint8 kindAlpha = 0x73;
    constexpr juce::uint8 arrowAlpha = 0x8c;
    constexpr int nameRevealOrder = 2;

    const char* const emptyNameText = "-";

    // Rounds up so that a fractional width never makes the area narrower than its text.
    int textWidth (const juce::Font& font, const juce::String& text)
    {
        return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
    }
}

// The fonts have to be set before refresh, because the layout measures text with them. The refresh
// is needed as well as the listener, which hears only later changes. onMomentChanged is still
// empty during this first run, so an owner has to read the initial state itself.
MomentStrip::MomentStrip (PresetManager& p) : presets (p)
{
    kindFont = houseFont (kindFontHeight).withExtraKerningFactor (houseLetterSpacing);
    nameFont = serifRegularFont();

    prevHover.onChange = [this] { repaintArea (prevArea); };
    nextHover.onChange = [this] { repaintArea (nextArea); };
    nameHover.onChange = [this] { repaintArea (nameArea.expanded (nameHoverMargin)); };

    presets.addChangeListener (this);
    refresh();
}

// Unregisters so the manager keeps no pointer to a destroyed strip.
MomentStrip::~MomentStrip()
{
    presets.removeChangeListener (this);
}

// The texts are replaced before the layout, since the frame's width and all positions to its right
// depend on them.
void MomentStrip::refresh()
{
    const auto name = presets.getCurrentName();
    momentName = name.isEmpty() ? juce::String (emptyNameText) : name;
    kindText = FactoryMoments::groupWord (presets.getCurrentTier());

    layoutAreas();
    repaint();
    // Comes last so that the owner already sees the new name, kind and areas when it asks for
    // them.
    if (onMomentChanged)
        onMomentChanged();
}

void MomentStrip::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

std::vector<HitAreaSource::Area> MomentStrip::hitAreas() const
{
    return { { "prev", prevArea }, { "frame", nameArea }, { "next", nextArea } };
}

//==============================================================================
void MomentStrip::resized()
{
    layoutAreas();
}

void MomentStrip::layoutAreas()
{
    const auto w = getWidth();
    const auto h = getHeight();

    const auto kindW = juce::roundToInt (letterSpacedWidth (kindFont, kindText));
    const auto nameW = textWidth (nameFont, momentName);
    // The frame grows with the name up to a cap: at width 300 a name of 250 would want 266 but
    // gets 212.
    const auto boxW = std::min (std::max (nameW, minNameWidth) + framePadding, std::max (w, minStripWidth) - arrowsAndGaps);
    const auto textW = std::min (nameW, boxW - framePadding);

    // The fonts' sizes are their point heights (22 and 10), as the house fonts are made.
    const auto nameH = std::max (juce::roundToInt (nameFont.getHeightInPoints()), minNameHeight);
    const auto rowH = nameH + rowPadding;
    const auto kindH = juce::roundToInt (kindFont.getHeightInPoints());

    const auto top = (h - (nameH + kindH) - blockGaps) / 2;
    // Stops at 0, so in a strip narrower than the group the left arrow stays in view and the
    // excess runs off the right.
    const auto left = std::max ((w - boxW - groupExtra) / 2, 0);
    const auto rowY = top + kindH + kindGap;
    const auto frameX = left + arrowWidth + arrowGap;

    prevArea = { left, rowY, arrowWidth, rowH };
    nameArea = { frameX, rowY, boxW, rowH };
    nameTextArea = { frameX + (boxW - textW) / 2, rowY, textW, rowH };
    nextArea = { frameX + boxW + arrowGap, rowY, arrowWidth, rowH };
    kindArea = { frameX + (boxW - kindW) / 2, top, kindW, kindH };
}

//==============================================================================
void MomentStrip::paint (juce::Graphics& g)
{
    // Painted first so the name lies on top of the slate.
    paintFrame (g);

    g.setFont (kindFont);
    g.setColour (HousePalette::at (HousePalette::Role::ink, kindAlpha));
    g.drawText (kindText, kindArea, juce::Justification::centred, false);

    const auto arrow = [&] (IconId icon, const HoverAnimator& hover, juce::Rectangle<int> area) {
        const auto colour = HousePalette::at (HousePalette::Role::ink, arrowAlpha).interpolatedWith (HousePalette::colourOf (HousePalette::Role::light), hover.value);
        drawIcon (g, icon, colour, juce::Rectangle<float> (iconSide, iconSide).withCentre (area.toFloat().getCentre()), 0.0f);
    };
    arrow (IconIds::prev, prevHover, prevArea);
    arrow (IconIds::next, nextHover, nextArea);

    // Only the name fades in with the face's reveal; it is never clipped to the frame.
    g.setFont (nameFont);
    g.setColour (HousePalette::at (HousePalette::Role::amber, 255.0f * revealAlpha (nameRevealOrder)));
    // Puts the middle of the ascent and descent on the row's middle. With a row at y 40, height
    // 35, ascent 20 and descent 5, the baseline is 57.5 + 7.5 = 65 and the text spans 45 to 70.
    const auto baseline = static_cast<float> (nameArea.getY()) + static_cast<float> (nameArea.getHeight()) / 2.0f
                          + (nameFont.getAscent() - nameFont.getDescent()) / 2.0f;
    g.drawSingleLineText (momentName, nameTextArea.getX(), juce::roundToInt (baseline));
}

void MomentStrip::paintFrame (juce::Graphics& g)
{
    const auto& slate = getSprite (slateSprite);
    const auto hover = nameHover.value;

    if (slate.image.isValid())
    {
        // The order matters: the sprite's centre goes to the origin, is scaled there and then
        // moved to the frame's centre, so the scaling spreads evenly to both sides. A frame of 106
        // by 35 gives factors of about 0.59 and 0.5.
        const auto opaqueCentre = slate.bounds.toFloat().getCentre();
        const auto frameCentre = nameArea.toFloat().getCentre();
        const auto transform = juce::AffineTransform::translation (-opaqueCentre.x, -opaqueCentre.y)
                                   .scaled (static_cast<float> (nameArea.getWidth()) / slateDesignWidth,
                                            static_cast<float> (nameArea.getHeight()) / slateDesignHeight)
                                   .translated (frameCentre.x, frameCentre.y);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setColour (HousePalette::colourOf (HousePalette::Role::light));
        drawAlphaMask (g, slate.image, transform);
        // The glow is the same mask laid over itself with the hover's alpha; near zero the second
        // pass is skipped.
        if (hover > hoverThreshold)
        {
            g.setColour (HousePalette::at (HousePalette::Role::light, std::min (255.0f, hover * slateHoverStrength * 255.0f)));
            drawAlphaMask (g, slate.image, transform);
        }
        return;
    }

    const auto box = nameArea.toFloat();
    // Inset by half a pixel on each side, with the size held at zero or more for a tiny frame.
    const juce::Rectangle<float> inked (box.getX() + 0.5f, box.getY() + 0.5f, std::max (box.getWidth() - 1.0f, 0.0f),
                                        std::max (box.getHeight() - 1.0f, 0.0f));
    g.setColour (HousePalette::at (HousePalette::Role::ink, frameInkAlpha));
    drawInkBox (g, frameInkSeed, frameInkStyle, inked, 0.0f);
    if (hover > hoverThreshold)
    {
        g.setColour (HousePalette::at (HousePalette::Role::ink, std::min (255.0f, hover * slateHoverStrength * frameInkAlpha)));
        drawInkBox (g, frameInkSeed, frameInkStyle, inked, 0.0f);
    }
}

//==============================================================================
int MomentStrip::zoneAt (juce::Point<int> p) const
{
    if (prevArea.contains (p))
        return prevZone;
    if (nextArea.contains (p))
        return nextZone;
    if (nameArea.contains (p))
        return nameZone;
    // The gaps between the arrows and the frame belong to no zone, so a press there does nothing.
    return noZone;
}

void MomentStrip::mouseDown (const juce::MouseEvent& e)
{
    switch (zoneAt (e.getPosition()))
    {
        case prevZone:
            MomentLoadCheck::step (this, presets, -1);
            // Updates at once instead of waiting for the manager's change message. If that message
            // follows, refresh runs again and onMomentChanged with it.
            refresh();
            break;
        case nextZone:
            MomentLoadCheck::step (this, presets, 1);
            refresh();
            break;
        case nameZone:
            if (onNameClicked)
                onNameClicked();
            break;
        default: break;
    }
}

void MomentStrip::mouseMove (const juce::MouseEvent& e)
{
    const auto zone = zoneAt (e.getPosition());
    // Moves inside one zone stop here, so the animators get a new target only when the zone
    // changes.
    if (zone == hoverZone)
        return;

    hoverZone = zone;
    setMouseCursor (zone == noZone ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    // All three get a target, so going from one zone to another fades the old one out while the
    // new one fades in.
    prevHover.animateTo (zone == prevZone ? 1.0f : 0.0f);
    nextHover.animateTo (zone == nextZone ? 1.0f : 0.0f);
    nameHover.animateTo (zone == nameZone ? 1.0f : 0.0f);
}

void MomentStrip::mouseExit (const juce::MouseEvent&)
{
    if (hoverZone == noZone)
        return;

    // Resetting the zone makes the next entry count as a change, which starts the glow again.
    hoverZone = noZone;
    for (auto* hover : { &prevHover, &nextHover, &nameHover })
        hover->animateTo (0.0f);
}

void MomentStrip::repaintArea (juce::Rectangle<int> area)
{
    const auto visible = area.getIntersection (getLocalBounds());
    if (! visible.isEmpty())
        repaint (visible);
}
