/*
 * Tests the row of text buttons that open the editor's doors: where the labels lie, which door a
 * point belongs to, and how the open door is painted. A small holder keeps one component and a
 * list of the doors it reported clicked, so each test sizes the row, feeds it mouse events or
 * paints it, then reads the outcome back. Expected positions are built from label widths measured
 * with the house font, so they follow the font rather than fixed numbers.
 */
#include "ComponentProbes.h"
#include "ImageProbes.h"

#include "ui/editor/DoorButtons.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/ResourceLookup.h"

#include <gtest/gtest.h>

namespace
{
    using Rect = juce::Rectangle<int>;

    // Rounds to whole units because the label areas are integer rectangles; the font size and
    // letter spacing must match those the row lays out with, or every position further left
    // drifts.
    int labelWidth (const char* label)
    {
        return juce::roundToInt (letterSpacedWidth (houseFont (11.0f).withExtraKerningFactor (houseLetterSpacing), label));
    }

    struct Doors
    {
        Doors (int w, int h)
        {
            doors.setSize (w, h);
            // The callback captures this, so a Doors object must stay where it was built; a copy
            // or move would leave the callback adding to the old object's list.
            doors.onDoorClicked = [this] (DoorId door) { clicked.add (door); };
        }

        DoorId at (int x, int y) { return doors.doorAt ({ x, y }); }

        DoorButtons doors;
        juce::Array<DoorId> clicked;
    };
}

TEST (DoorButtons, LabelsLieFromTheRightWithTheirHitBoxes)
{
    Doors d (421, 28); // as the face places them
    auto right = 421;
    // Runs from the last door to the first, as each label's right edge depends on those to its
    // right. With a label 50 wide, the text starts at 371, its hit box spans 365 to 427 and the
    // next label ends at 347.
    for (int i = 2; i >= 0; --i)
    {
        const auto door = DoorButtons::doors[static_cast<size_t> (i)];
        const auto tw = labelWidth (DoorButtons::doorNames[static_cast<size_t> (i)]);
        EXPECT_EQ (d.doors.getTextArea (door), Rect (right - tw, 6, tw, 22)) << i;
        EXPECT_EQ (d.doors.getHitArea (door), Rect (right - tw - 6, 0, tw + 12, 28)) << i;
        right -= tw + 24;
    }
    EXPECT_TRUE (d.doors.getTextArea (DoorId::none).isEmpty());

    // Low rows: the labels take the whole height, never a negative one.
    for (const auto& [h, y, th] : { std::tuple { 10, 0, 10 }, std::tuple { 1, 0, 1 }, std::tuple { 0, 0, 0 } })
    {
        d.doors.setSize (421, h);
        EXPECT_EQ (d.doors.getTextArea (DoorId::workbench).getY(), y);
        EXPECT_EQ (d.doors.getTextArea (DoorId::workbench).getHeight(), th);
    }
}

TEST (DoorButtons, ClicksAndHoverFindTheDoorButNotTheMiddleOfAGap)
{
    Doors d (421, 28);
    const auto response = d.doors.getTextArea (DoorId::response);
    const auto finish = d.doors.getTextArea (DoorId::finish);
    const auto gapLeft = response.getRight(); // the 24-unit gap between response and finish

    // Each hit box reaches 6 units past its text, and right edges are exclusive: offsets 0 to 5
    // belong to response, 6 to 17 to no door and 18 onwards to finish.
    EXPECT_EQ (d.at (gapLeft + 5, 14), DoorId::response);
    EXPECT_EQ (d.at (gapLeft + 6, 14), DoorId::none); // the middle 12 units are dead
    EXPECT_EQ (d.at (gapLeft + 17, 14), DoorId::none);
    EXPECT_EQ (d.at (gapLeft + 18, 14), DoorId::finish);
    EXPECT_EQ (gapLeft + 24, finish.getX());
    EXPECT_EQ (d.at (response.getCentreX(), 0), DoorId::response); // the hit box spans the full height

    // Two of the four clicks hit nothing: one in the dead middle of the gap, one at the far left
    // before the first label. Only the other two may be reported, in click order.
    for (const auto x : { response.getCentreX(), gapLeft + 12, finish.getCentreX(), 2 })
        ComponentProbes::click (d.doors, static_cast<float> (x), 14.0f);
    EXPECT_EQ (d.clicked, juce::Array<DoorId> ({ DoorId::response, DoorId::finish }));

    d.doors.onDoorClicked = nullptr; // an owner that does not listen
    ComponentProbes::click (d.doors, static_cast<float> (finish.getCentreX()), 14.0f);

    // Hover: the door under the pointer, its tooltip, the hand cursor; none in a gap.
    EXPECT_EQ (d.doors.getTooltip(), "");
    d.doors.setActiveDoor (DoorId::response);
    d.doors.mouseMove (ComponentProbes::mouseAt (d.doors, response.getCentre().toFloat()));
    EXPECT_EQ (d.doors.getHoveredDoor(), DoorId::response);
    EXPECT_EQ (d.doors.getTooltip(), DoorButtons::doorTooltips[1]); // also for the open door
    EXPECT_EQ (d.doors.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    d.doors.mouseMove (ComponentProbes::mouseAt (d.doors, { static_cast<float> (gapLeft + 12), 14.0f }));
    EXPECT_EQ (d.doors.getHoveredDoor(), DoorId::none);
    EXPECT_EQ (d.doors.getTooltip(), "");
    EXPECT_EQ (d.doors.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST (DoorButtons, OpenDoorTakesTheAccentAndFallbackUnderlines)
{
    // The lookup is shared state, so it is put back right after painting, before any check can
    // fail.
    setResourceLookup (findNoResource); // every underline falls back to a one-unit line
    Doors d (421, 28);
    d.doors.setActiveDoor (DoorId::finish);
    const auto image = TestSupport::paintComponent (d.doors);
    setResourceLookup (nullptr);

    for (const auto door : DoorButtons::doors)
    {
        const auto text = d.doors.getTextArea (door);
        const auto pixel = image.getPixelAt (text.getCentreX(), 27);
        EXPECT_EQ (pixel.getAlpha(), door == DoorId::finish ? 0x73 : 0x21) << static_cast<int> (door);
        EXPECT_EQ (ImageProbes::maxAlpha (image, { text.getX(), 28, text.getWidth(), 1 }), 0); // nothing below
    }
    // The open door's label is amber, the others ink.
    const auto amber = ImageProbes::mostOpaque (image.getClippedImage (d.doors.getTextArea (DoorId::finish).withHeight (20)));
    const auto c = image.getClippedImage (d.doors.getTextArea (DoorId::finish)).getPixelAt (amber.x, amber.y);
    EXPECT_GT (c.getRed() - c.getBlue(), 80);
}
