/*
 * Collects the gallery's seven sheets and turns them into images and PNG files. Parts builds the
 * sample widgets first and then the sheets, once, in its constructor; a cell is a name, a size and
 * a draw function, and many of these functions point back into Parts, so the GalleryContent must
 * outlive any use of them. Widgets are painted by calling the look-and-feel directly with the
 * wanted state, so none needs a window or a pointer over it. renderSheet() lays the cells out in
 * rows and has renderCell() draw each into its own image, and writePng() saves a result.
 */
#include "GalleryCells.h"
#include "SizesSheet.h"

#include "CompositeCells.h"
#include "ControlCells.h"
#include "CurveCells.h"

#include "ui/foundation/FrostedGlass.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/ValueLabelLookAndFeel.h"

namespace
{
    const juce::Colour ground (0xff15110d);
    const juce::Colour captionColour (0x9ee3cfa9);
    const juce::Colour inkColour (0xffe3cfa9);
    // The least width of a sheet; renderSheet() widens it for a cell that would not fit.
    constexpr int sheetWidth = 960;
    constexpr int cellGap = 18;
    constexpr int captionHeight = 16;
    // A 12-wide icon thus takes 110 + 18 = 128 units, and seven such cells fill a row of the
    // 960-wide sheet.
    constexpr int minCellSpan = 110; // room for a caption
    const juce::Colour cellOutline (0x1affffff);

    const InkStrokeStyle pen {};

    // Copies the default pen and changes only these two fields, so the samples differ from it in
    // nothing else.
    InkStrokeStyle penWith (float dryness, bool dashed = false)
    {
        auto style = pen;
        style.dryness = dryness;
        style.dashed = dashed;
        return style;
    }

    struct MenuItem
    {
        enum Kind
        {
            header,
            normal,
            highlighted,
            ticked,
            // Ticked and disabled at once, the one kind that is drawn inactive.
            inactiveTicked,
            separator
        } kind;
        juce::String text;
    };

    // The painted card and the real menu from makeMenu() are both made from this list, so they
    // show the same entries in the same order.
    const MenuItem menuItems[] = {
        { MenuItem::header, "MOMENT" },
        { MenuItem::normal, "Rename" },
        { MenuItem::highlighted, "Duplicate" },
        { MenuItem::ticked, "Favourite" },
        { MenuItem::inactiveTicked, "Locked" },
        { MenuItem::separator, {} },
        { MenuItem::normal, "Delete" },
    };
}

const juce::String GalleryContent::menuTooltip = "Hold and drag to set the level; double-click for 0 dB";

// The look-and-feels and widgets are declared before the sheets, so the cells are destroyed before
// the objects they point to.
struct GalleryContent::Parts
{
    TollvaneLookAndFeel look;
    ValueLabelLookAndFeel valueLook;
    juce::TextButton plain { "save" }, editorial { "save" }, editorialOn { "save" };
    juce::ToggleButton toggleOff { "sustain" }, toggleOn { "sustain" };
    juce::Slider faderWide { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider faderUnit { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Component disabledParent;
    juce::Label valueLabel, disabledLabel;
    juce::Image frostedBefore[3], frostedAfter[3];
    ControlCells controls;
    CompositeCells composites;
    CurveCells curves;
    std::vector<GallerySheet> sheets;

    Parts()
    {
        for (auto* b : { &plain, &editorial, &editorialOn })
            b->setBounds (0, 0, 120, 30);
        // The property is the only set-up difference between the editorial button and the plain
        // one.
        for (auto* b : { &editorial, &editorialOn })
            b->getProperties().set (HouseProperties::editorialDoor, true);
        editorialOn.setToggleState (true, juce::dontSendNotification);

        for (auto* t : { &toggleOff, &toggleOn })
            t->setBounds (0, 0, 100, 20);
        toggleOn.setToggleState (true, juce::dontSendNotification);

        for (auto* f : { &faderWide, &faderUnit })
        {
            f->getProperties().set (HouseProperties::masterFader, true);
            f->setBounds (0, 0, 160, 20);
        }
        // This range runs through zero while the next one starts at it, which gives one fader with
        // a zero mark and one without.
        faderWide.setRange (-60.0, 6.0);
        faderWide.setValue (-12.0, juce::dontSendNotification);
        faderUnit.setRange (0.0, 1.0);
        faderUnit.setValue (0.7, juce::dontSendNotification);

        disabledParent.setBounds (0, 0, 100, 20);
        // The label itself is never disabled. JUCE counts a component as enabled only if its
        // parents are too, so disabling the parent is enough and tests exactly that path.
        disabledParent.addChildComponent (disabledLabel);
        disabledParent.setEnabled (false);
        for (auto* l : { &valueLabel, &disabledLabel })
        {
            // The minus sign is given as its UTF-8 bytes. The literal is split after them because
            // a hex escape takes in every hex digit that follows, and the "3" would otherwise
            // become part of the last byte.
            l->setText (juce::String::fromUTF8 ("\xe2\x88\x92"
                                                "3.0 dB"),
                        juce::dontSendNotification);
            l->setBounds (0, 0, 100, 20);
            l->setFont (houseFont (12.0f));
            l->setJustificationType (juce::Justification::centred);
            l->setColour (juce::Label::textColourId, juce::Colour (0xffe6d9c8));
            l->setColour (juce::Label::outlineColourId, juce::Colour (0x21e3cfa9));
        }

        // Comes last because lookSheet() measures the tooltips and the menu while it builds its
        // cells, and the other groups must be fully built to be asked for theirs. The order here
        // is the order sheets() gives.
        sheets = { inkSheet(), lookSheet(), primitivesSheet(), controls.sheet(), composites.sheet(), curves.sheet(), makeSizesSheet() };
    }

    static void paintButton (juce::Graphics& g, TollvaneLookAndFeel& l, juce::TextButton& b, bool highlighted, bool down)
    {
        // The background goes first, since the text is painted over it. Hover and press are plain
        // arguments, so one button serves several cells.
        l.drawButtonBackground (g, b, {}, highlighted, down);
        l.drawButtonText (g, b, highlighted, down);
    }

    GallerySheet inkSheet()
    {
        GallerySheet sheet { "ink.png", {} };
        auto& cells = sheet.cells;
        const auto line = [&] (juce::String name, float length, int seed, InkStrokeStyle style, juce::String shows) {
            // Leaves a margin of 10 at each end: a 40-unit line gets a cell 60 wide. The draw
            // function copies length, seed and style, because the locals are gone by the time it
            // runs.
            const auto w = static_cast<int> (length) + 20;
            cells.push_back ({ name, w, 20, shows, [length, seed, style] (juce::Graphics& g) {
                                  g.setColour (inkColour);
                                  drawInkStroke (g, seed, style, { 10.0f, 10.0f }, { 10.0f + length, 10.0f });
                              } });
        };
        // Only the seed differs between these three cells; the dryness cells below keep one seed,
        // so that only the dryness differs there.
        for (int seed : { 7511, 7512, 7513 })
            line ("ink.line40.seed" + juce::String (seed), 40.0f, seed, pen, "a 40-unit ink line, seed " + juce::String (seed));
        for (int seed : { 7511, 7512, 7513 })
            line ("ink.line300.seed" + juce::String (seed), 300.0f, seed, pen, "a 300-unit ink line, seed " + juce::String (seed));
        for (float dryness : { 0.5f, 1.0f, 2.0f })
            line ("ink.dryness" + juce::String (dryness, 1), 300.0f, 7600, penWith (dryness),
                  "a 300-unit ink line of dryness " + juce::String (dryness, 1));
        line ("ink.dashed", 300.0f, 7700, penWith (1.0f, true), "a dashed 300-unit ink line");

        cells.push_back ({ "ink.box.round", 140, 90, "an ink box with corner radius 10", [] (juce::Graphics& g) {
                              g.setColour (inkColour);
                              // The 120 x 70 box sits 10 inside its 140 x 90 cell on every side,
                              // which leaves room for strokes that run past the corners.
                              drawInkBox (g, 4101, pen, { 10.0f, 10.0f, 120.0f, 70.0f }, 10.0f);
                          } });
        cells.push_back ({ "ink.box.square", 140, 90, "an ink box with square, overshooting corners", [] (juce::Graphics& g) {
                              g.setColour (inkColour);
                              drawInkBox (g, 4102, pen, { 10.0f, 10.0f, 120.0f, 70.0f }, 0.0f);
                          } });
        const auto arc = [&] (juce::String name, float end, InkStrokeStyle style, juce::String shows) {
            cells.push_back ({ name, 90, 90, shows, [end, style] (juce::Graphics& g) {
                                  g.setColour (inkColour);
                                  // Centred in a 90 x 90 cell, a radius of 32 leaves 13 units to
                                  // each edge for the stroke's width and wobble.
                                  drawInkArc (g, 4201, style, { 45.0f, 45.0f }, 32.0f, -2.4f, end);
                              } });
        };
        arc ("ink.arc.knob", 2.4f, pen, "an ink arc from -2.4 to 2.4 rad, radius 32");
        // A quarter turn on from the common start: -2.4 + 1.571 is about -0.83 rad.
        arc ("ink.arc.quarter", -2.4f + juce::MathConstants<float>::halfPi, pen, "a quarter ink arc");
        arc ("ink.arc.dashed", 2.4f, penWith (1.0f, true), "a dashed ink arc");
        return sheet;
    }

    GallerySheet lookSheet()
    {
        GallerySheet sheet { "look.png", {} };
        auto& cells = sheet.cells;
        auto* l = &look;

        struct State
        {
            const char* name;
            bool highlighted, down;
        };
        // The state is copied into the draw function, because the list it comes from lasts only as
        // long as the loop.
        for (const auto& s : { State { "normal", false, false }, State { "highlighted", true, false }, State { "down", false, true } })
            cells.push_back ({ juce::String ("button.plain.") + s.name, 120, 30, juce::String ("a plain button, ") + s.name,
                               [this, l, s] (juce::Graphics& g) { paintButton (g, *l, plain, s.highlighted, s.down); } });
        for (const auto& s : { State { "normal", false, false }, State { "highlighted", true, false } })
            cells.push_back ({ juce::String ("button.editorial.") + s.name, 120, 30, juce::String ("an editorial button, ") + s.name,
                               [this, l, s] (juce::Graphics& g) { paintButton (g, *l, editorial, s.highlighted, s.down); } });
        cells.push_back ({ "button.editorial.on", 120, 30, "an editorial button, toggled on",
                           [this, l] (juce::Graphics& g) { paintButton (g, *l, editorialOn, false, false); } });

        cells.push_back ({ "toggle.off", 100, 20, "a toggle, off", [this, l] (juce::Graphics& g) { l->drawToggleButton (g, toggleOff, false, false); } });
        cells.push_back ({ "toggle.on", 100, 20, "a toggle, on", [this, l] (juce::Graphics& g) { l->drawToggleButton (g, toggleOn, false, false); } });

        const auto fader = [&] (juce::String name, juce::Slider& slider, bool hovered, bool pressed, juce::String shows) {
            cells.push_back ({ name, 160, 20, shows, [l, &slider, hovered, pressed] (juce::Graphics& g) {
                                  // The slider turns its value into a pixel position along its
                                  // track: -12 in a range of -60 to 6 is 48 / 66, or about 0.73 of
                                  // the way.
                                  const auto position = static_cast<float> (slider.getPositionOfValue (slider.getValue()));
                                  l->drawMasterFader (g, slider, 0, 20, position, hovered, pressed);
                              } });
        };
        fader ("fader.master.m60to6", faderWide, false, false, "the master fader, -60 to 6 dB at -12, with its zero mark");
        fader ("fader.master.zero-to-one", faderUnit, false, false, "the master fader, 0 to 1 at 0.7, no zero mark");
        // Hovered and pressed together, since a fader being dragged also has the pointer on it.
        fader ("fader.master.pressed", faderWide, true, true, "the master fader while dragged");

        const auto menuSize = menuCardSize();
        cells.push_back ({ "menu.card", menuSize.x, menuSize.y,
                           "a popup menu: header, normal, highlighted, ticked, inactive ticked, separator",
                           [this] (juce::Graphics& g) { paintMenuCard (g); } });

        const auto tooltip = [&] (juce::String name, juce::String text, juce::String shows) {
            // The look decides the size from the text. The position lies in the middle of a large
            // made-up screen area, so no edge gets in the way, and only the width and height are
            // used.
            const auto bounds = look.getTooltipBounds (text, { 2000, 2000 }, { 0, 0, 4000, 4000 });
            cells.push_back ({ name, bounds.getWidth(), bounds.getHeight(), shows, [l, text, bounds] (juce::Graphics& g) {
                                  l->drawTooltip (g, text, bounds.getWidth(), bounds.getHeight());
                              } });
        };
        tooltip ("tooltip.short", "Sustain", "a short tooltip");
        tooltip ("tooltip.wrapped", menuTooltip + ". Right-click for MIDI learn and the reset menu.", "a tooltip wrapped at 232");

        struct Resizer
        {
            const char* name;
            bool over, drag;
        };
        for (const auto& r : { Resizer { "normal", false, false }, Resizer { "hover", true, false }, Resizer { "drag", false, true } })
            cells.push_back ({ juce::String ("resizer.") + r.name, 24, 24, juce::String ("the corner resizer, ") + r.name,
                               [l, r] (juce::Graphics& g) { l->drawCornerResizer (g, 24, 24, r.over, r.drag); } });

        cells.push_back ({ "valuelabel.normal", 100, 20, "a value label: number, then its unit fainter",
                           [this] (juce::Graphics& g) { valueLook.drawLabel (g, valueLabel); } });
        cells.push_back ({ "valuelabel.disabled", 100, 20, "a value label in a disabled parent, half alpha",
                           [this] (juce::Graphics& g) { valueLook.drawLabel (g, disabledLabel); } });
        return sheet;
    }

    // An item's size as a menu window lays it out: the framework makes section headers half
    // again as high and a quarter wider than their ideal size.
    juce::Point<int> menuItemSize (const MenuItem& item)
    {
        int w = 0, h = 0;
        // 24 is the standard item height offered to the look, which writes its ideal size into w
        // and h.
        look.getIdealPopupMenuItemSize (item.text, item.kind == MenuItem::separator, 24, w, h);
        // In whole numbers, an ideal size of 80 x 24 becomes 100 x 36.
        if (item.kind == MenuItem::header)
            return { w + w / 4, h + h / 2 };
        return { w, h };
    }

    juce::Point<int> menuCardSize()
    {
        // The height starts with the border at top and bottom, 4 in all, and adds up the items,
        // while the width is that of the widest item. No border is added to the width.
        juce::Point<int> size (0, 2 * menuBorder);
        for (const auto& item : menuItems)
        {
            const auto itemSize = menuItemSize (item);
            size = { std::max (size.x, itemSize.x), size.y + itemSize.y };
        }
        return size;
    }

    void paintMenuCard (juce::Graphics& g)
    {
        const auto size = menuCardSize();
        look.drawPopupMenuBackground (g, size.x, size.y);
        // Steps down by the same item sizes that menuCardSize() added up, so the last item ends
        // exactly one border above the card's lower edge. Measuring in another way here would
        // leave a gap or cut off the end.
        int y = menuBorder;
        for (const auto& item : menuItems)
        {
            const auto h = menuItemSize (item).y;
            const juce::Rectangle<int> area (0, y, size.x, h);
            if (item.kind == MenuItem::header)
                look.drawPopupMenuSectionHeader (g, area, item.text);
            else
                look.drawPopupMenuItem (g, area, item.kind == MenuItem::separator, item.kind != MenuItem::inactiveTicked,
                                        item.kind == MenuItem::highlighted,
                                        item.kind == MenuItem::ticked || item.kind == MenuItem::inactiveTicked, false,
                                        item.text, {}, nullptr, nullptr);
            y += h;
        }
    }

    static constexpr int menuBorder = 2; // the framework's popup menu border

    GallerySheet primitivesSheet()
    {
        GallerySheet sheet { "primitives.png", {} };
        auto& cells = sheet.cells;
        struct Icon
        {
            const char* name;
            IconId id;
        };
        // Three icons at three sizes give nine cells, named for example "icon.prev.10".
        for (const auto& icon : { Icon { "prev", IconIds::prev }, Icon { "next", IconIds::next }, Icon { "close", IconIds::close } })
            for (int size : { 10, 12, 24 })
                cells.push_back ({ juce::String ("icon.") + icon.name + "." + juce::String (size), size, size,
                                   juce::String ("the ") + icon.name + " icon at " + juce::String (size) + " (empty without its image)",
                                   [id = icon.id, size] (juce::Graphics& g) {
                                       // The icon's area is the whole cell, and the last argument
                                       // is its rotation in radians.
                                       drawIcon (g, id, juce::Colour (0xffe6d9c8), { 0.0f, 0.0f, float (size), float (size) }, 0.0f);
                                   } });
        cells.push_back ({ "icon.next.12.rot90", 12, 12, "the next icon turned a quarter clockwise: pointing down", [] (juce::Graphics& g) {
                              drawIcon (g, IconIds::next, juce::Colour (0xffe6d9c8), { 0.0f, 0.0f, 12.0f, 12.0f },
                                        juce::MathConstants<float>::halfPi);
                          } });
        cells.push_back ({ "grain.140x140", 140, 140, "paper grain over 140 x 140, seed 17, strength 0.6",
                           [] (juce::Graphics& g) { paintGrain (g, 140, 140, 17, 0.6f); } });
        for (int width : { 100, 300 })
            cells.push_back ({ "rule." + juce::String (width), width, 12, "an ink rule " + juce::String (width) + " wide, seed 2003, fade 24",
                               [width] (juce::Graphics& g) { drawInkRule (g, 0xffe3cfa9, 2003, { 0.0f, 0.0f, float (width), 12.0f }, 24.0f); } });
        // Both cells draw the same scene, so any difference between them comes from the frosting
        // alone.
        cells.push_back ({ "frosted.before", 200, 120, "a scene before frosting", [] (juce::Graphics& g) { paintScene (g); } });
        cells.push_back ({ "frosted.after", 200, 120, "the same scene frosted", [this] (juce::Graphics& g) { paintFrosted (g); } });
        return sheet;
    }

    // Draws in fixed coordinates for a 200 x 120 area and keeps no state, so it can paint straight
    // into a cell or into the image that is to be frosted.
    static void paintScene (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (0xff2a1c12));
        g.setColour (juce::Colour (0xffe6d9c8));
        g.setFont (serifBoldFont (40.0f));
        g.drawText ("velmo", 0, 10, 200, 60, juce::Justification::centred, false);
        g.setColour (juce::Colour (0xffc99e63));
        g.fillEllipse (20.0f, 78.0f, 30.0f, 30.0f);
        g.setColour (inkColour);
        drawInkBox (g, 4301, pen, { 70.0f, 80.0f, 110.0f, 26.0f }, 6.0f);
        g.setFont (houseFont (12.0f));
        g.drawText ("frosted glass", 70, 80, 110, 26, juce::Justification::centred, false);
    }

    // The frosted scene at the context's own pixel density.
    void paintFrosted (juce::Graphics& g)
    {
        // Limited to the two densities the cache has slots for: 1.25 rounds to 1, and a context at
        // 3 uses the image for 2, enlarged.
        const auto scale = std::clamp (juce::roundToInt (g.getInternalContext().getPhysicalPixelScaleFactor()), 1, 2);
        // The scale itself is the index, so slot 0 stays empty.
        auto& after = frostedAfter[scale];
        // Frosting is done once for each scale and then reused. The scene is fixed, so a kept
        // image cannot go out of date.
        if (after.isNull())
        {
            auto before = juce::Image (juce::Image::ARGB, 200 * scale, 120 * scale, true, juce::SoftwareImageType());
            juce::Graphics bg (before);
            // The scene is painted in its usual units but fills the larger image, so at scale 2
            // the frosting works on 400 x 240 real pixels.
            bg.addTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
            paintScene (bg);
            after = makeFrostedImage (before);
        }
        // Shrinks the image back to 200 x 120 units. In a context of the same scale the two
        // factors cancel out, and each image pixel lands on one output pixel.
        g.drawImageTransformed (after, juce::AffineTransform::scale (1.0f / static_cast<float> (scale)));
    }
};

GalleryContent::GalleryContent() : parts (std::make_unique<Parts>()) {}
GalleryContent::~GalleryContent() = default;

const std::vector<GallerySheet>& GalleryContent::sheets() const
{
    // A reference into Parts, valid only as long as this object is.
    return parts->sheets;
}

juce::PopupMenu GalleryContent::makeMenu() const
{
    juce::PopupMenu menu;
    // The menu does not own the look, so this GalleryContent must stay alive while the menu is in
    // use.
    menu.setLookAndFeel (&parts->look);
    // Ids start at 1 because JUCE returns 0 for a menu closed without a choice. Only real items
    // use one up, so "Rename" is 1 and "Delete" is 5.
    int id = 1;
    for (const auto& item : menuItems)
    {
        if (item.kind == MenuItem::header)
            menu.addSectionHeader (item.text);
        else if (item.kind == MenuItem::separator)
            menu.addSeparator();
        else
            menu.addItem (id++, item.text, item.kind != MenuItem::inactiveTicked,
                          item.kind == MenuItem::ticked || item.kind == MenuItem::inactiveTicked);
    }
    return menu;
}

juce::Image renderCell (const GalleryCell& cell, int scale)
{
    // The image starts out transparent, and whatever a cell draws beyond its size is cut off at
    // the edge. A 140 x 90 cell at scale 2 gives 280 x 180 pixels, while its draw function still
    // works in units.
    juce::Image image (juce::Image::ARGB, cell.width * scale, cell.height * scale, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
    cell.draw (g);
    return image;
}

// Works in two passes: the first places the cells in units, which gives the sheet's height, and
// the second draws them into an image of that size. The scale changes the number of pixels but
// never the arrangement.
juce::Image renderSheet (const GallerySheet& sheet, int scale)
{
    struct Placed
    {
        // Points into the caller's sheet, which stays unchanged during the call.
        const GalleryCell* cell;
        int x, y;
    };
    std::vector<Placed> placed;
    // Wide enough for the widest cell (the editor's status bar and keyboard).
    auto width = sheetWidth;
    for (const auto& cell : sheet.cells)
        width = std::max (width, cell.width + 2 * cellGap);
    int x = cellGap, y = cellGap, rowHeight = 0;
    for (const auto& cell : sheet.cells)
    {
        // Starts a new row when the cell and the gap after it would pass the right edge. Narrow
        // cells count as 110 wide here and in the step below; the two must agree, or captions
        // would run into each other.
        if (x + std::max (cell.width, minCellSpan) + cellGap > width && x > cellGap)
        {
            x = cellGap;
            y += rowHeight + captionHeight + cellGap;
            rowHeight = 0;
        }
        placed.push_back ({ &cell, x, y });
        x += std::max (cell.width, minCellSpan) + cellGap;
        // The tallest cell sets the row's height, so the next row clears every caption.
        rowHeight = std::max (rowHeight, cell.height);
    }
    // Closes the last row just as the wrap above closes the others. A sheet without cells still
    // gets a height of 18 + 16 + 18 = 52.
    const auto height = y + rowHeight + captionHeight + cellGap;

    juce::Image image (juce::Image::ARGB, width * scale, height * scale, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (ground);
    for (const auto& p : placed)
    {
        // A faint outline just outside the cell shows its size, also when it draws nothing.
        g.setColour (cellOutline);
        // Drawn before any transform and multiplied out by hand, so the line is one pixel thick at
        // every scale.
        g.drawRect ((p.x - 1) * scale, (p.y - 1) * scale, (p.cell->width + 2) * scale, (p.cell->height + 2) * scale, 1);
        // Images are drawn with the current opacity, which the outline's colour has just set to
        // about a tenth. Without this line the cells would come out almost invisible.
        g.setOpacity (1.0f);
        // The cell is already rendered at this scale, so it is placed in pixels without scaling.
        // Its own image also keeps its clipping and graphics state away from the sheet.
        g.drawImageAt (renderCell (*p.cell, scale), p.x * scale, p.y * scale);
        // Restores the state at the end of each pass, so the scaling serves this caption only and
        // the next outline is again in pixels.
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
        g.setColour (captionColour);
        g.setFont (houseFont (9.0f));
        // The caption starts 2 units below the cell, and a name too long for the space is
        // shortened with an ellipsis.
        g.drawText (p.cell->name, p.x, p.y + p.cell->height + 2, std::max (p.cell->width, minCellSpan), captionHeight - 2,
                    juce::Justification::topLeft, true);
    }
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // JUCE's file stream writes on at the end of an existing file, so the old picture has to be
    // removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // False if the file could not be opened, in which case nothing is written, or if the writing
    // failed.
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
