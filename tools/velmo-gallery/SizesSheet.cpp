/*
 * Fills a gallery sheet with cells that show embedded sprites under the transforms of their real
 * uses. Entries go through pair(), which appends the sprite's cell and then a fallback cell of the
 * same size, so the two stay neighbours in the list. The sprite side works through drawSprite or
 * the mask helpers, which colour an image's alpha; the fallback side mostly uses ink strokes,
 * boxes and text. Building the sheet draws nothing: the cells keep closures that can run after
 * makeSizesSheet has returned, so each one copies the loop values it needs.
 */
#include "SizesSheet.h"

#include "PianoOutline.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"

namespace
{
    using P = juce::Point<float>;
    using R = juce::Rectangle<float>;

    const juce::Colour tint (0xffe6d9c8);
    // Alpha comes first in the value: 0x47 is 71 of 255, so fallback strokes lie at about 28
    // percent opacity, while the tint above is opaque.
    const juce::Colour fallbackInk (0x47e3cfa9);
    const juce::Colour red (0xffe04040);

    // Changes only width and dash; the other style fields keep the defaults of InkStrokeStyle.
    InkStrokeStyle pen (float width = 1.2f, bool dashed = false)
    {
        InkStrokeStyle style;
        style.width = width;
        style.dashed = dashed;
        return style;
    }

    // Draws the sheet's pixels as a mask in the tint: pixel (px, py) lands at origin + (px, py) × scale.
    void drawMask (juce::Graphics& g, const juce::Image& image, juce::Colour colour, const juce::AffineTransform& transform)
    {
        // A missing image leaves the cell blank; the fallback is a cell of its own and is not
        // drawn in its place.
        if (image.isNull())
            return;
        g.setColour (colour);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // The last argument makes JUCE fill the image's alpha with the current colour, so the
        // image's own colours don't show and setColour has to come first.
        g.drawImageTransformed (image, transform, true);
    }

    // Lettering drawn at `fraction` of its pixel size from a copy reduced to that size by area
    // averaging (as the splash draws it), so that a one-pixel stroke keeps its weight; the copy lands
    // on whole pixels.
    void drawLetteringMask (juce::Graphics& g, const juce::Image& image, juce::Colour colour, float fraction, P topLeft)
    {
        if (image.isNull())
            return;
        // Device pixels per unit, so that the copy is made for the real output. A 400-pixel image
        // at fraction 0.25 is 100 units wide; at pixel scale 2 the copy gets 200 pixels, one for
        // each device pixel.
        const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto w = static_cast<float> (image.getWidth()) * fraction, h = static_cast<float> (image.getHeight()) * fraction;
        // The floor of 1 keeps very small lettering from asking for an empty image.
        const auto reduced = downscaleByAveraging (image, std::max (1, juce::roundToInt (w * pixelScale)), std::max (1, juce::roundToInt (h * pixelScale)));
        // Rounds in device pixels and converts back to units: at pixel scale 2, 10.3 becomes 20.6,
        // then 21, then 10.5.
        const auto snap = [pixelScale] (float v) { return std::round (v * pixelScale) / pixelScale; };
        // The factors bring the copy back to exactly w by h units and take up what the rounding
        // changed: 100.3 units at pixel scale 1 give 100 pixels and a factor of 1.003.
        drawMask (g, reduced, colour,
                  juce::AffineTransform::scale (w / static_cast<float> (reduced.getWidth()), h / static_cast<float> (reduced.getHeight()))
                      .translated (snap (topLeft.x), snap (topLeft.y)));
    }

    // The sheet drawn so that its opaque bounds fill the area.
    void drawBoundsInto (juce::Graphics& g, SpriteId id, juce::Colour colour, R area)
    {
        const auto& sprite = getSprite (id);
        // Moving the bounds to the origin first makes the scaling act from their corner. The two
        // axes scale independently, so the proportions follow the area: bounds of 360 x 100 in an
        // area of 180 x 70 scale by 0.5 and 0.7. Empty bounds are refused because they would
        // divide by zero.
        const auto b = sprite.bounds.toFloat();
        if (sprite.image.isNull() || b.isEmpty())
            return;
        drawMask (g, sprite.image, colour,
                  juce::AffineTransform::translation (-b.getX(), -b.getY())
                      .scaled (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight())
                      .translated (area.getX(), area.getY()));
    }

    // The sheet at a uniform scale with its centre on the point.
    void drawCentred (juce::Graphics& g, SpriteId id, juce::Colour colour, P centre, float scale)
    {
        // Centres the whole image, transparent margins included, unlike drawBoundsInto, which goes
        // by the opaque bounds.
        const auto& sprite = getSprite (id);
        if (sprite.image.isNull())
            return;
        drawMask (g, sprite.image, colour,
                  juce::AffineTransform::translation (-static_cast<float> (sprite.image.getWidth()) / 2.0f,
                                                      -static_cast<float> (sprite.image.getHeight()) / 2.0f)
                      .scaled (scale)
                      .translated (centre));
    }

    // The sprite-drawn cell and its fallback, side by side.
    void pair (std::vector<GalleryCell>& cells, const juce::String& name, int w, int h, const juce::String& shows,
               std::function<void (juce::Graphics&)> art, std::function<void (juce::Graphics&)> fallback)
    {
        // The suffixes tell the two cells apart by name; both keep the same size so that they
        // compare directly.
        cells.push_back ({ name + ".art", w, h, shows, std::move (art) });
        cells.push_back ({ name + ".fallback", w, h, shows + ", hand-drawn fallback", std::move (fallback) });
    }

    // Ties a sprite to the word used in its cell's name and caption; the tables of these drive the
    // loops below.
    struct Piece
    {
        SpriteId id;
        const char* name;
    };
}

GallerySheet makeSizesSheet()
{
    GallerySheet sheet { "sizes.png", {} };
    auto& cells = sheet.cells;

    // Underlines: stretched to 40 and 120 units, half their pixel height.
    const Piece underlines[] = { { 4, "idle" }, { 5, "hover" }, { 6, "title" }, { 7, "readout" } };
    // Each cell leaves 10 units on either side: a width of 120 makes a 140-unit cell with the line
    // from x = 10 to 130, at 12, the middle of its 24-unit height.
    for (const auto& u : underlines)
        for (int width : { 40, 120 })
            pair (
                cells, "underline." + juce::String (u.name) + "." + juce::String (width), width + 20, 24,
                "the " + juce::String (u.name) + " underline " + juce::String (width) + " wide",
                [id = u.id, width] (juce::Graphics& g) { drawSprite (g, id, tint, 0, 10.0f, static_cast<float> (width), 12.0f); },
                [width] (juce::Graphics& g) {
                    // The ink number depends on the width alone, so the four underlines of one
                    // width get identical fallback arguments.
                    g.setColour (fallbackInk);
                    drawInkStroke (g, 4400 + width, pen (1.4f), { 10.0f, 12.0f }, { 10.0f + static_cast<float> (width), 12.0f });
                });

    // The fill slider's box through the box transform: bounds centred, scaled by (w / 432, h / 72).
    const Piece boxes[] = { { SpriteIds::box, "lit" }, { SpriteIds::boxOff, "off" } };
    // At 432 x 72 one sprite pixel covers one unit. At 300 x 48 the factors are about 0.694 and
    // 0.667, so the box is squeezed slightly more in height than in width.
    for (const auto& b : boxes)
        for (auto size : { juce::Point<int> (432, 72), juce::Point<int> (300, 48) })
            pair (
                cells, "box." + juce::String (b.name) + "." + juce::String (size.x), size.x, size.y,
                "the " + juce::String (b.name) + " fill-slider box at " + juce::String (size.x) + " x " + juce::String (size.y),
                [id = b.id, size] (juce::Graphics& g) {
                    const auto& sprite = getSprite (id);
                    const auto c = sprite.bounds.getCentre().toFloat();
                    // The opaque centre goes to the origin before scaling and then to the middle
                    // of the cell, so uneven margins in the image don't shift the box.
                    drawMask (g, sprite.image, tint,
                              juce::AffineTransform::translation (-c.x, -c.y)
                                  .scaled (static_cast<float> (size.x) / 432.0f, static_cast<float> (size.y) / 72.0f)
                                  .translated (static_cast<float> (size.x) / 2.0f, static_cast<float> (size.y) / 2.0f));
                },
                [lit = b.id == SpriteIds::box, size] (juce::Graphics& g) {
                    g.setColour (fallbackInk);
                    // The unlit box is told apart by its dashes. The half-unit inset brings the
                    // outline in from the edge, because these cells have no margin: 432 x 72
                    // becomes 431 x 71.
                    drawInkBox (g, 4500, pen (1.2f, ! lit), R (static_cast<float> (size.x), static_cast<float> (size.y)).reduced (0.5f), 3.0f);
                });

    // Pills in the status strip, drawn at half size round a 36-unit label.
    pair (
        cells, "pills.strip", 940, 30, "the MPE pill on and off in a status strip",
        [] (juce::Graphics& g) {
            // Each pill spans 45 units and its label starts 4 units inside it: the first pill runs
            // from 20 to 65, its text area from 24 to 60.
            drawSprite (g, 13, tint, 0, 20.0f, 45.0f, 15.0f);
            drawSprite (g, 14, tint, 0, 80.0f, 45.0f, 15.0f);
            g.setColour (tint);
            g.setFont (houseFont (10.0f));
            g.drawText ("MPE", 24, 0, 36, 30, juce::Justification::centred);
            g.drawText ("MPE", 84, 0, 36, 30, juce::Justification::centred);
        },
        [] (juce::Graphics& g) {
            // The outlines are 20 units high from y = 5, which centres them on 15 like the
            // sprites; this side draws no label.
            g.setColour (fallbackInk);
            drawInkBox (g, 4600, pen(), { 20.0f, 5.0f, 45.0f, 20.0f }, 10.0f);
            drawInkBox (g, 4601, pen(), { 80.0f, 5.0f, 45.0f, 20.0f }, 10.0f);
        });

    // A margin of 10 units on all sides turns the 180 x 70 slate into a 200 x 90 cell.
    pair (
        cells, "slate", 200, 90, "the slate round the moment name, 180 x 70",
        [] (juce::Graphics& g) { drawBoundsInto (g, 12, tint, { 10.0f, 10.0f, 180.0f, 70.0f }); },
        [] (juce::Graphics& g) {
            g.setColour (fallbackInk);
            drawInkBox (g, 4700, pen(), { 10.0f, 10.0f, 180.0f, 70.0f }, 3.0f);
        });

    const Piece cards[] = { { 15, "idle" }, { 16, "active" }, { 17, "save" }, { 18, "emptybay" } };
    for (const auto& c : cards)
    {
        // Sprite 18 is the wide one: its cell is 460 units across, the other three are 340.
        const auto wide = c.id == 18 ? 440.0f : 320.0f;
        pair (
            cells, "card." + juce::String (c.name), static_cast<int> (wide) + 20, 92, "the " + juce::String (c.name) + " card frame",
            [id = c.id, wide] (juce::Graphics& g) { drawSprite (g, id, tint, 0, 10.0f, wide, 46.0f); },
            [id = c.id, wide] (juce::Graphics& g) {
                g.setColour (fallbackInk);
                // Both heights are centred on y = 46, the middle of the cell: 72 runs from 10 to
                // 82, 26 from 33 to 59. The pen is dashed for sprites 17 and 18.
                const auto high = id == 18 ? 26.0f : 72.0f;
                drawInkBox (g, 4800 + id, pen (1.2f, id >= 17), { 10.0f, 46.0f - high / 2.0f, wide, high }, 4.0f);
            });
    }
    pair (
        cells, "curveaxes", 300, 160, "the curve editor's axes, 280 x 140",
        [] (juce::Graphics& g) { drawSprite (g, 19, tint, 0, 10.0f, 280.0f, 80.0f); },
        [] (juce::Graphics& g) {
            // The two strokes meet at the lower left corner, (10, 150), and cover the same 280 x
            // 140 as the sprite.
            g.setColour (fallbackInk);
            drawInkStroke (g, 4900, pen(), { 10.0f, 150.0f }, { 290.0f, 150.0f });
            drawInkStroke (g, 4901, pen(), { 10.0f, 150.0f }, { 10.0f, 10.0f });
        });

    // Sigils in 52-unit spots, the sheet at half size.
    for (SpriteId id = 28; id < spriteCount; ++id)
    {
        // The cell takes the part of the resource name between "sigil" and the next underscore: a
        // name like sigilabc_png gives "sigil.abc". The loop treats every id from 28 to the end of
        // the sprite table as a sigil, so a sprite of another kind appended there would get a cell
        // here too.
        const juce::String name (spriteResourceName (id));
        pair (
            cells, "sigil." + name.fromFirstOccurrenceOf ("sigil", false, false).upToFirstOccurrenceOf ("_", false, false), 52, 52,
            "the sigil " + name + " in its 52-unit spot",
            [id] (juce::Graphics& g) { drawCentred (g, id, tint, { 26.0f, 26.0f }, 0.5f); },
            [id] (juce::Graphics& g) {
                g.setColour (fallbackInk);
                // A full circle 36 units across stands in for every sigil, whatever its shape.
                drawInkArc (g, 5000 + id, pen(), { 26.0f, 26.0f }, 18.0f, 0.0f, juce::MathConstants<float>::twoPi);
            });
    }

    pair (
        cells, "window.workbench", 540, 540, "the workbench window card at half size, its title underline 120 wide",
        [] (juce::Graphics& g) {
            // The card is centred on (270, 270) by its whole image; the title area and the
            // underline both span 210 to 330, so they share that centre line.
            drawCentred (g, 22, tint, { 270.0f, 270.0f }, 0.5f);
            g.setColour (tint);
            g.setFont (serifBoldFont (22.0f));
            g.drawText ("Workbench", 210, 50, 120, 26, juce::Justification::centred);
            drawSprite (g, 25, tint, 0, 210.0f, 120.0f, 80.0f);
        },
        [] (juce::Graphics& g) {
            g.setColour (fallbackInk);
            // The box is centred on (270, 270) as well: 20 + 250 across and 31 + 239 down.
            drawInkBox (g, 5100, pen(), { 20.0f, 31.0f, 500.0f, 478.0f }, 5.0f);
            g.setColour (tint);
            g.setFont (serifBoldFont (22.0f));
            g.drawText ("Workbench", 210, 50, 120, 26, juce::Justification::centred);
            g.setColour (fallbackInk);
            drawInkStroke (g, 5101, pen(), { 210.0f, 80.0f }, { 330.0f, 80.0f });
        });

    pair (
        cells, "wordmark", 200, 70, "the wordmark 58 units high by its opaque bounds",
        [] (juce::Graphics& g) {
            // The width follows from the height, so the proportions hold: bounds of 300 x 100 come
            // out 174 x 58. The check comes before the call because the width divides by the
            // bounds' height.
            const auto& sprite = getSprite (21);
            const auto b = sprite.bounds.toFloat();
            if (! b.isEmpty())
                drawBoundsInto (g, 21, juce::Colours::white, { 6.0f, 6.0f, 58.0f * b.getWidth() / b.getHeight(), 58.0f });
        },
        [] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            g.setFont (serifBoldFont (58.0f));
            g.drawText ("velmo", 6, 0, 194, 70, juce::Justification::centredLeft);
        });

    // The splash letters at a quarter, each 40 units left of its slot, top 77.25 units above the baseline.
    pair (
        cells, "splash", 280, 130, "the splash letters at a quarter in their slots, the by-line at an eighth",
        [] (juce::Graphics& g) {
            // Names and slots go together by index; a slot is the advance from its letter to the
            // next.
            const char* names[] = { "splash_v_png", "splash_e_png", "splash_l_png", "splash_m_png", "splash_o_png" };
            const float slots[] = { 42.75f, 37.25f, 25.75f, 37.75f, 19.0f };
            auto x = 20.0f;
            const auto baseline = 90.0f;
            for (int i = 0; i < 5; ++i)
            {
                // The pen position x runs 20, 62.75, 100, 125.75, 163.5, so the images start at
                // -20, 22.75, 60, 85.75 and 123.5, all with their top at 12.75.
                drawLetteringMask (g, loadResourceImage (names[i]), tint, 0.25f, { x - 40.0f, baseline - 77.25f });
                x += slots[i];
            }
            // 583 / 16 is half of 583 pixels at an eighth, about 36.4 units, which centres
            // lettering of that width on x = 100.
            drawLetteringMask (g, loadResourceImage ("splash_bytollvane_png"), tint, 0.125f, { 100.0f - 583.0f / 16.0f, 98.0f });
        },
        [] (juce::Graphics& g) {
            g.setColour (tint);
            g.setFont (serifBoldFont (60.0f));
            g.drawText ("velmo", 20, 20, 240, 70, juce::Justification::centredLeft);
            g.setFont (serifBoldFont (12.0f));
            g.drawText ("by tollvane", 60, 98, 80, 20, juce::Justification::centred);
        });

    // The piano in the face's 560 × 236 frame, its opaque content centred, the reveal's polylines in red.
    pair (
        cells, "piano", 580, 256, "the piano at 560 x 236, the reveal outline over it in red",
        [] (juce::Graphics& g) {
            const R frame (10.0f, 10.0f, 560.0f, 236.0f);
            const auto& sprite = getSprite (20);
            if (sprite.image.isNull())
                return;
            // Both ratios are 0.5 for this frame; taking the smaller would keep the piano inside
            // if the frame's proportions changed.
            const auto s = std::min (frame.getWidth() / 1120.0f, frame.getHeight() / 472.0f);
            // The centre is scaled before it is subtracted, because the translation comes after
            // the scaling. An opaque centre at (560, 236) becomes (280, 118), and the move to the
            // frame's centre (290, 128) is then (10, 10).
            const auto c = sprite.bounds.toFloat().getCentre();
            drawMask (g, sprite.image, tint, juce::AffineTransform::scale (s).translated (frame.getCentre() - c * s));
            // Outline points are fractions of the frame: (0.5, 0.5) lands at (290, 128). The
            // outline is laid on the frame, not on the sprite's bounds, so it shows whether the
            // two agree. Testing i + 1 against the size lets an empty or one-point line pass
            // without drawing.
            g.setColour (red.withAlpha (0.8f));
            for (const auto& line : pianoOutline())
                for (size_t i = 0; i + 1 < line.size(); ++i)
                    g.drawLine ({ frame.getPosition() + P (line[i].x * frame.getWidth(), line[i].y * frame.getHeight()),
                                  frame.getPosition() + P (line[i + 1].x * frame.getWidth(), line[i + 1].y * frame.getHeight()) },
                                0.8f);
        },
        [] (juce::Graphics& g) {
            // This fallback is another image, drawn in its own colours and centred across the
            // frame from x = 142.5; if it is missing too, the cell stays blank.
            const auto above = loadResourceImage ("pianotopdown_png");
            if (above.isValid())
                g.drawImage (above, { 10.0f + (560.0f - 295.0f) / 2.0f, 10.0f, 295.0f, 236.0f }, juce::RectanglePlacement::centred);
        });

    // Tracks, rule and floor shadow at widths they are drawn at.
    const struct
    {
        SpriteId id;
        // Goes to drawSprite where the other cells pass 0; sprites 1 and 3 each appear with two
        // different bands.
        int band;
        float width;
        const char* name;
    } tracks[] = {
        { 0, 0, 900.0f, "rule" },
        { 1, 3, 80.0f, "meter.band3" },
        { 1, 4, 80.0f, "meter.band4" },
        { 2, 0, 530.0f, "floorshadow" },
        { 3, 1, 180.0f, "fader.band1" },
        { 3, 2, 160.0f, "fader.band2" },
    };
    for (const auto& t : tracks)
        pair (
            cells, juce::String ("track.") + t.name, static_cast<int> (t.width) + 20, 24, juce::String ("the ") + t.name + " sprite",
            [t] (juce::Graphics& g) { drawSprite (g, t.id, tint, t.band, 10.0f, t.width, 12.0f); },
            [t] (juce::Graphics& g) {
                // Numbered by sprite and not by band, so the two meter cells, equal in width, get
                // the same fallback stroke.
                g.setColour (fallbackInk);
                drawInkStroke (g, 5200 + t.id, pen(), { 10.0f, 12.0f }, { 10.0f + t.width, 12.0f });
            });
    return sheet;
}
