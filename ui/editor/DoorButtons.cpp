/*
 * Lays out, draws and tracks the door labels, with each per-door array indexed by the `DoorId`
 * value. `resized` measures the texts and fills the text areas and hit boxes that painting, hit
 * testing and the hover repaints read. Mouse moves set the hovered door and animate a hover value
 * per door, whose changes repaint that label's surroundings. A click just calls `onDoorClicked`;
 * the amber label moves when the owner calls `setActiveDoor`.
 */
#include "ui/editor/DoorButtons.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/SpriteCache.h"

namespace
{
    // The row's geometry in design units.
    constexpr float doorFontHeight = 11.0f;
    constexpr int labelHeight = 22; // the labels sit in the bottom this many units
    constexpr int labelGap = 24;    // between two labels
    constexpr int hitMargin = 6;    // a hit box reaches this far into each gap
    constexpr int labelBottomInset = 2;
    constexpr int hoverRepaintMargin = 4;

    // Underlines.
    constexpr SpriteId idleUnderline = 4;
    constexpr SpriteId hoverUnderline = 5;
    constexpr SpriteId titleUnderline = 6;
    constexpr int hoverUnderlineExtra = 2;
    constexpr float hoverThreshold = 0.001f;
    constexpr juce::uint8 fallbackIdleAlpha = 0x21;
    constexpr juce::uint8 fallbackHoverAlpha = 0x47;

    // Guards the index casts: `DoorId::none` is -1 and would become a huge `size_t`.
    bool isDoor (DoorId door)
    {
        return static_cast<int> (door) >= 0 && static_cast<int> (door) < DoorButtons::doorCount;
    }

    size_t indexOf (DoorId door)
    {
        return static_cast<size_t> (door);
    }
}

const std::array<const char*, DoorButtons::doorCount> DoorButtons::doorNames { "workbench", "response", "finish" };

const std::array<const char*, DoorButtons::doorCount> DoorButtons::doorTooltips {
    "the instrument itself: harmonics, una corda, lid, and the four noise layers",
    "how the piano answers your hands: the amp envelope, the velocity curve - and its tuning",
    "the air around it: reverb, tape, compression - the finishing chain",
};

DoorButtons::DoorButtons()
{
    doorFont = houseFont (doorFontHeight).withExtraKerningFactor (houseLetterSpacing);
    // `door` is captured by value because the callback runs long after the loop has ended. The
    // boxes are read at call time, so they follow later layouts.
    for (size_t door = 0; door < doorCount; ++door)
        doorHover[door].onChange = [this, door] {
            const auto area = hitBoxes[door].expanded (hoverRepaintMargin).getIntersection (getLocalBounds());
            if (! area.isEmpty())
                repaint (area);
        };
}

DoorButtons::~DoorButtons() = default;

void DoorButtons::setActiveDoor (DoorId door)
{
    if (door == activeDoor)
        return;
    activeDoor = door;
    repaint();
}

juce::Rectangle<int> DoorButtons::getTextArea (DoorId door) const
{
    return isDoor (door) ? textAreas[indexOf (door)] : juce::Rectangle<int>();
}

juce::Rectangle<int> DoorButtons::getHitArea (DoorId door) const
{
    return isDoor (door) ? hitBoxes[indexOf (door)] : juce::Rectangle<int>();
}

std::vector<HitAreaSource::Area> DoorButtons::hitAreas() const
{
    std::vector<Area> areas;
    for (size_t i = 0; i < doorCount; ++i)
        areas.push_back ({ doorNames[i], hitBoxes[i] });
    return areas;
}

juce::String DoorButtons::getTooltip()
{
    return isDoor (hoveredDoor) ? juce::String (doorTooltips[indexOf (hoveredDoor)]) : juce::String();
}

//==============================================================================
void DoorButtons::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Puts the labels at the bottom without a negative offset: a height of 28 gives y = 6 and 22
    // units of text, a height of 20 gives y = 0 and 20 units.
    const auto y = std::max (h, labelHeight) - labelHeight;
    const auto th = h - y;

    // From the right edge leftwards: finish, response, workbench.
    auto right = w;
    // The index is signed so that the countdown can pass zero and end.
    for (int door = doorCount - 1; door >= 0; --door)
    {
        const auto i = static_cast<size_t> (door);
        const auto tw = juce::roundToInt (letterSpacedWidth (doorFont, doorNames[i]));
        textAreas[i] = { right - tw, y, tw, th };
        // A text 50 wide gets a box 62 wide over the full height. Between two boxes 24 - 2 * 6 =
        // 12 units belong to no door, so boxes do not overlap and `doorAt` may test them in any
        // order.
        hitBoxes[i] = { textAreas[i].getX() - hitMargin, 0, tw + 2 * hitMargin, h };
        right -= tw + labelGap;
    }
}

void DoorButtons::paint (juce::Graphics& g)
{
    using HousePalette::Role;
    g.setFont (doorFont);

    for (size_t i = 0; i < doorCount; ++i)
    {
        const auto active = doors[i] == activeDoor;
        const auto h = doorHover[i].value;
        const auto text = textAreas[i];

        g.setColour (active ? HousePalette::colourOf (Role::amber)
                            : HousePalette::colourOf (Role::label).interpolatedWith (HousePalette::colourOf (Role::light), h));
        g.drawText (doorNames[i], text.withHeight (std::max (0, text.getHeight() - labelBottomInset)),
                    juce::Justification::centredBottom, false);

        const auto x = static_cast<float> (text.getX());
        const auto width = static_cast<float> (text.getWidth());
        const auto lineY = static_cast<float> (text.getBottom() - 1);
        bool drawn = false;
        if (active)
            drawn = drawSprite (g, titleUnderline, HousePalette::colourOf (Role::amber), 0, x, width, lineY);
        else
        {
            // The two underlines cross-fade: at h = 0.25 the idle one has alpha 191.25 and the
            // hover one 63.75.
            drawn = drawSprite (g, idleUnderline, HousePalette::at (Role::light, (1.0f - h) * 255.0f), 0, x, width, lineY);
            // The sprite call stands before `|| drawn`, otherwise a drawn idle underline would
            // short-circuit it and the hover underline would not appear.
            if (h > hoverThreshold)
                drawn = drawSprite (g, hoverUnderline, HousePalette::at (Role::light, h * 255.0f), 0, x,
                                    width + hoverUnderlineExtra, lineY)
                        || drawn;
        }

        // Without a sprite, a plain line one unit high stands in, its alpha moving from the idle
        // to the hover value with h.
        if (! drawn)
        {
            g.setColour (active ? HousePalette::colourOf (Role::underline)
                                : HousePalette::at (Role::ink, fallbackIdleAlpha).interpolatedWith (HousePalette::at (Role::ink, fallbackHoverAlpha), h));
            g.fillRect (text.getX(), text.getBottom() - 1, text.getWidth(), 1);
        }
    }
}

//==============================================================================
DoorId DoorButtons::doorAt (juce::Point<int> p) const
{
    for (const auto door : doors)
        if (hitBoxes[indexOf (door)].contains (p))
            return door;
    return DoorId::none;
}

void DoorButtons::mouseDown (const juce::MouseEvent& e)
{
    const auto door = doorAt (e.getPosition());
    if (door != DoorId::none && onDoorClicked)
        onDoorClicked (door);
}

void DoorButtons::mouseMove (const juce::MouseEvent& e)
{
    const auto door = doorAt (e.getPosition());
    // Moves within one label end here, so a running animation is not restarted by every mouse
    // event.
    if (door == hoveredDoor)
        return;

    hoveredDoor = door;
    setMouseCursor (door == DoorId::none ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    // Sends the other doors back to 0 too, so the label just left fades out while the new one
    // fades in.
    for (const auto other : doors)
        doorHover[indexOf (other)].animateTo (other == door ? 1.0f : 0.0f);
}

void DoorButtons::mouseExit (const juce::MouseEvent&)
{
    if (hoveredDoor == DoorId::none)
        return;

    hoveredDoor = DoorId::none;
    for (auto& hover : doorHover)
        hover.animateTo (0.0f);
}
