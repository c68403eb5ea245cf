/*
 * Draws a set of named images in code and encodes them as PNG or JPEG bytes. houseArt() hands out
 * a table built once by makeTable(), whose entries pair a file name and pixel size with a function
 * that paints the image when called, so building the table renders nothing. Most painters here go
 * through sheet(), which gives them a transparent canvas in design units, and then use an InkPen,
 * sweepStroke(), ringFrame() or plain path fills. Irregularity comes from fixed seeds held in the
 * code, so a repeated run draws the same strokes. encodeArt() takes an image already painted and
 * uses the table entry only to choose the format.
 */
#include "HouseArt.h"

#include "InkPen.h"
#include "PianoOutline.h"

#include "ui/foundation/HouseFonts.h"

#include <cmath>

namespace
{
    using P = juce::Point<float>;
    using R = juce::Rectangle<float>;
    constexpr float pi = juce::MathConstants<float>::pi;
    // On JUCE's scale from 0 to 1, where 1 is the best quality and the largest file.
    constexpr float jpegQuality = 0.85f;

    // Sheets are drawn in design units: half their pixels.
    template <typename Draw>
    juce::Image sheet (int width, int height, Draw&& draw)
    {
        // The `true` clears the pixels to transparent, so whatever a painter leaves untouched
        // stays see-through. The software image type keeps the pixels in ordinary memory and has
        // JUCE's own renderer draw them.
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // Must come before draw(), since it applies only to what is painted afterwards. A 560 ×
        // 392 pixel sheet becomes 280 × 196 units, and a pen 2 units wide covers 4 pixels.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        draw (g);
        return image;
    }

    juce::Colour ink (juce::uint8 alpha)
    {
        // The alpha replaces the colour's own rather than multiplying it. It runs from 0 to 0xff:
        // 0x50 is 80 of 255, about 31 % ink, and 0x28 is half of that.
        return juce::Colour (ArtColours::lineInk).withAlpha (alpha);
    }

    InkStrokeStyle penStyle (float width, float dryness = 1.0f, bool breaks = true)
    {
        // Fields not set here, such as `textured` and `dashed`, keep the defaults of
        // InkStrokeStyle; callers that need them otherwise change them afterwards.
        InkStrokeStyle style;
        style.width = width;
        style.dryness = dryness;
        style.breaks = breaks;
        return style;
    }

    // A continuous pen: no dry patches and no breaks, so that a frame stays closed.
    InkStrokeStyle steadyPen (float width)
    {
        auto style = penStyle (width, 1.0f, false);
        style.textured = false;
        return style;
    }

    // A gently wavering horizontal stroke from x0 to x1 about y.
    std::vector<P> wavering (float x0, float x1, float y, float amplitude, int pieces, int seed)
    {
        // The generator is local, so a line depends only on its arguments and not on what was
        // drawn before it. `pieces` must be at least 1, because it is the divisor below.
        juce::Random random (seed);
        std::vector<P> points;
        for (int i = 0; i <= pieces; ++i)
        {
            const auto t = static_cast<float> (i) / static_cast<float> (pieces);
            // Both ends stay exactly on y, so a stroke starts and stops where the caller asked.
            // Inner points move by at most `amplitude` either way and draw one random number each.
            const auto wobble = (i == 0 || i == pieces) ? 0.0f : (2.0f * random.nextFloat() - 1.0f) * amplitude;
            points.push_back ({ x0 + (x1 - x0) * t, y + wobble });
        }
        return points;
    }

    // The outline as a pen would follow it: every point moved a little by a slow, seeded wander, so
    // that straight stems waver and curves are not quite true.
    juce::Path penOutline (const juce::Path& letters, float amount, int seed)
    {
        // The four phases are the only random part. After that the shift depends on position
        // alone, so two paths traced with the same amount and seed bend alike, and ringFrame()
        // relies on this.
        juce::Random random (seed);
        float phase[4];
        for (auto& f : phase)
            f = random.nextFloat() * juce::MathConstants<float>::twoPi;
        const auto wander = [&] (float x, float y) {
            // Each axis adds a slow wave and a faster one of half the size, so a point moves at
            // most 1.5 × amount along each axis. With an amount of 0.9 that is 1.35 units, which
            // matters when art sits close to the edge of its sheet.
            return P (x + amount * (std::sin (0.11f * y + phase[0]) + 0.5f * std::sin (0.37f * y + 0.23f * x + phase[1])),
                      y + amount * (std::sin (0.09f * x + phase[2]) + 0.5f * std::sin (0.31f * x - 0.19f * y + phase[3])));
        };

        juce::Path out;
        bool startNew = true;
        // Flattening replaces curves by short lines that keep within about 0.2 units of the true
        // outline, which gives the wander many points to move along a curve.
        for (juce::PathFlatteningIterator it (letters, {}, 0.2f); it.next();)
        {
            // A new contour starts only after the previous one has closed. The input must
            // therefore be made of closed contours, as glyphs and rounded rectangles are; an open
            // one would be joined to the contour after it.
            if (startNew)
                out.startNewSubPath (wander (it.x1, it.y1));
            out.lineTo (wander (it.x2, it.y2));
            // Remembered for the next pass: the segment after a closing one belongs to a new
            // contour, such as the inner outline of an "o".
            startNew = it.closesSubPath;
            if (it.closesSubPath)
                out.closeSubPath();
        }
        return out;
    }

    // ---------------------------------------------------------------------------------------------
    // Rules, tracks and underlines

    // A single confident pen stroke for art that is squeezed hard sideways (underlines are drawn
    // 30 to 120 units wide from 400): one smooth path, thick in the middle and tapering at both
    // ends, with one gentle bow and a slow swell, so that no small wiggle survives the squeeze.
    void sweepStroke (juce::Graphics& g, juce::Colour colour, float x0, float x1, float y, float thickness, float bow, int seed)
    {
        // The phase, the lean and the wash below draw from this generator in turn. Adding or
        // reordering a draw changes the look of every stroke made here, even with its seed
        // unchanged.
        juce::Random random (seed);
        const auto phase = random.nextFloat() * juce::MathConstants<float>::twoPi;
        // The tilt between the two ends lies within ±0.4 units, so each end moves at most 0.2
        // units from y.
        const auto lean = (random.nextFloat() - 0.5f) * 0.8f;
        constexpr int steps = 96;
        std::vector<P> upper, lower;
        for (int i = 0; i <= steps; ++i)
        {
            const auto s = static_cast<float> (i) / steps;
            const auto x = x0 + (x1 - x0) * s;
            // The y axis points down, so a positive bow sags in the middle and a negative one
            // arches. Its full depth is reached at s = 0.5, where the lean adds nothing.
            const auto centre = y + bow * std::sin (pi * s) + lean * (s - 0.5f);
            // The sine is sampled from 0.04 to 0.96 of its half turn, so the ends do not shrink to
            // points: sin (0.04 pi) is about 0.125, and raised to 0.35 that gives about 0.48. The
            // small exponent makes the stroke reach nearly full thickness soon after each end.
            const auto taper = std::pow (std::sin (pi * std::clamp (s * 0.92f + 0.04f, 0.0f, 1.0f)), 0.35f);
            // One and a half slow waves along the length, changing the thickness by up to 12 %
            // either way.
            const auto swell = 1.0f + 0.12f * std::sin (2.0f * pi * s * 1.5f + phase);
            const auto half = 0.5f * thickness * taper * swell;
            upper.push_back ({ x, centre - half });
            lower.push_back ({ x, centre + half });
        }
        juce::Path path;
        path.startNewSubPath (upper.front());
        for (const auto& q : upper)
            path.lineTo (q);
        // The lower edge is walked backwards so that the two edges form one loop. In forward order
        // the outline would cross itself.
        for (auto it = lower.rbegin(); it != lower.rend(); ++it)
            path.lineTo (*it);
        path.closeSubPath();

        // The ink thins and thickens slowly along the stroke.
        juce::ColourGradient wash (colour, x0, y, colour, x1, y, false);
        // Five inner stops, each keeping 82 to 100 % of the colour's alpha. The two ends keep all
        // of it.
        for (int k = 1; k < 6; ++k)
            wash.addColour (k / 6.0, colour.withMultipliedAlpha (0.82f + 0.18f * random.nextFloat()));
        g.setGradientFill (wash);
        g.fillPath (path);
    }

    juce::Image drawRule (int w, int h)
    {
        return sheet (w, h, [] (juce::Graphics& g) {
            InkPen pen (g, 1100, ink (0x50));
            pen.style = penStyle (2.2f, 0.8f, false);
            // Five pieces over 1150 units put a point every 230 units, so the rule drifts slowly
            // instead of trembling.
            pen.polyline (wavering (8.0f, 1158.0f, 22.0f, 0.9f, 5, 11));
        });
    }

    juce::Image drawMeterTracks (int w, int h)
    {
        return sheet (w, h, [] (juce::Graphics& g) {
            // The sheet holds two tracks, one above the other. y = 16 units is pixel row 32, the
            // middle of the first band, and y = 42 is row 84, the middle of the second.
            sweepStroke (g, ink (0x30), 12.0f, 168.0f, 16.0f, 2.2f, 0.4f, 12);  // rows 0 … 63
            sweepStroke (g, ink (0x30), 12.0f, 168.0f, 42.0f, 2.2f, -0.3f, 13); // rows 64 … 103
        });
    }

    juce::Image drawFloorShadow (int w, int h)
    {
        return sheet (w, h, [] (juce::Graphics& g) {
            // Three passes, wide and faint to narrow: a soft shadow under a firm line.
            InkPen pen (g, 1300, ink (0x0e));
            // The passes overlap and their alphas build up towards the middle. The widest pass is
            // also the shortest, 16 to 514 against 6 to 524 for the last, so the soft part fades
            // out before the firm line ends.
            pen.style = penStyle (9.0f, 1.4f, false);
            pen.polyline (wavering (16.0f, 514.0f, 27.0f, 1.0f, 3, 14));
            pen.setColour (ink (0x12));
            pen.style = penStyle (4.5f, 1.2f, false);
            pen.polyline (wavering (10.0f, 520.0f, 26.0f, 0.8f, 3, 15));
            pen.setColour (ink (0x14));
            pen.style = steadyPen (1.8f);
            pen.polyline (wavering (6.0f, 524.0f, 25.5f, 0.6f, 4, 16));
        });
    }

    juce::Image drawFaderTracks (int w, int h)
    {
        return sheet (w, h, [] (juce::Graphics& g) {
            // y = 24 units is pixel row 48 and y = 51 is row 102, each the middle of its band. The
            // opposite signs of the bows keep the two tracks from looking like copies.
            sweepStroke (g, ink (0x30), 10.0f, 466.0f, 24.0f, 2.2f, 0.5f, 17);  // rows 20 … 75
            sweepStroke (g, ink (0x30), 10.0f, 466.0f, 51.0f, 2.2f, -0.4f, 18); // rows 76 … 127
        });
    }

    juce::Image drawUnderline (int w, int h, int seed, juce::uint8 alpha, float thickness, float bow)
    {
        // Lies on the middle row of a sheet of 400 × 64 units, with 8 units free at each end. The
        // lambda copies the arguments it uses.
        return sheet (w, h, [=] (juce::Graphics& g) { sweepStroke (g, ink (alpha), 8.0f, 392.0f, 32.0f, thickness, bow, seed); });
    }

    // ---------------------------------------------------------------------------------------------
    // Frames

    // A frame whose outer ink spans `outer` (design units) for a pen of the given width.
    R frameFor (R outer, float width)
    {
        // A pen inks half its width on either side of its path, so the path has to lie that far
        // inside. For a width of 1.6, an outer frame 320 units wide gives a path 318.4 wide. Pass
        // the same width here as in the pen's style.
        return outer.reduced (width / 2.0f);
    }

    // A closed frame as one band of ink between two wandering outlines: no joins, no pen breaks,
    // so the stroke stays continuous all round. `dryness` lets the ink fade in places (0 … 1).
    void ringFrame (juce::Graphics& g, juce::Colour colour, R outer, float width, float corner, float dryness, int seed)
    {
        juce::Path outside, inside;
        outside.addRoundedRectangle (outer, corner);
        // The inner corner radius shrinks by the band's width so that the band is equally thick
        // round the bend: 4.0 and 2.2 leave 1.8. The floor of 0.5 takes over when the band is
        // about as wide as the corner radius or wider.
        inside.addRoundedRectangle (outer.reduced (width), std::max (0.5f, corner - width));
        // One wander for both edges, so that the band bends as a whole and never pinches shut.
        auto ring = penOutline (outside, 0.9f, seed);
        ring.addPath (penOutline (inside, 0.9f, seed));
        // Even-odd filling turns the inner outline into a hole. Both outlines run the same way
        // round, so non-zero winding would fill the whole frame solid.
        ring.setUsingNonZeroWinding (false);

        juce::Random random (seed);
        juce::ColourGradient wash (colour, outer.getX(), outer.getY(), colour, outer.getRight(), outer.getBottom(), false);
        // Eight inner stops along the diagonal from top left to bottom right, each keeping between
        // 1 - dryness and 1 of the alpha. At 0.45 the faintest possible place still has 55 % of
        // the ink.
        for (int k = 1; k < 9; ++k)
            wash.addColour (k / 9.0, colour.withMultipliedAlpha (1.0f - dryness * random.nextFloat()));
        g.setGradientFill (wash);
        g.fillPath (ring);
    }

    juce::Image drawBox (int w, int h, bool lit)
    {
        return sheet (w, h, [lit] (juce::Graphics& g) {
            // The box is centred on its sheet: 32 + 216 / 2 = 140 and 80 + 36 / 2 = 98, half of
            // 280 × 196 units. Both states share this rectangle and differ only in ink, width,
            // dryness and seed.
            ringFrame (g, ink (lit ? 0x50 : 0x28), { 32.0f, 80.0f, 216.0f, 36.0f }, lit ? 2.2f : 1.8f, 4.0f, lit ? 0.2f : 0.45f,
                       lit ? 1500 : 1510);
        });
    }

    juce::Image drawEdge (int w, int h, bool dragged)
    {
        return sheet (w, h, [dragged] (juce::Graphics& g) {
            InkPen pen (g, dragged ? 1530 : 1520, ink (0xd0));
            pen.style = steadyPen (dragged ? 3.6f : 2.4f);
            // Stands on the centre line of the sheet, which has the same size as the one in
            // drawBox(). It runs from 81 to 115, one unit inside that box's top at 80 and bottom
            // at 116. Move the two together.
            pen.line ({ 140.0f, 81.0f }, { 140.6f, 115.0f });
        });
    }

    juce::Image drawSlate (int w, int h)
    {
        return sheet (w, h, [] (juce::Graphics& g) {
            ringFrame (g, ink (0x50), { 20.0f, 22.5f, 90.0f, 35.0f }, 1.6f, 3.0f, 0.3f, 1600);
            // A second, lighter pass along the top and left, as a pen that went round twice.
            InkPen pen (g, 1602, ink (0x28));
            pen.style = penStyle (1.0f, 1.8f);
            pen.line ({ 25.0f, 25.2f }, { 96.0f, 24.6f });
            pen.line ({ 23.0f, 28.0f }, { 23.4f, 50.0f });
        });
    }

    juce::Image drawPill (int w, int h, bool on)
    {
        return sheet (w, h, [on] (juce::Graphics& g) {
            // Centred on a sheet of 170 × 60 units. A corner radius of 10 is half the height,
            // which makes the ends fully round.
            const R pill (62.5f, 20.0f, 45.0f, 20.0f);
            ringFrame (g, ink (on ? 0x8c : 0x40), pill, 1.6f, 10.0f, on ? 0.2f : 0.4f, on ? 1700 : 1710);
            if (! on)
                return;

            InkPen pen (g, 1705, ink (0x38));

            juce::Path inside;
            // The hatching area starts 2.4 units in, while the ring is 1.6 wide. That leaves a gap
            // of about 0.8 units between the frame and the hatching.
            inside.addRoundedRectangle (pill.reduced (2.4f), 6.0f);
            // The state is saved before the clip is narrowed, so the clip ends with this scope.
            // The hatch strokes run past the pill on purpose and rely on the clip to trim them to
            // its rounded shape.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (inside);
            pen.style = penStyle (0.9f, 1.3f);
            // Each stroke leans 14 units to the right on its way up, so the first starts 14 units
            // left of the pill and meets its top left corner. A start at the left edge would leave
            // that corner bare.
            for (float x = pill.getX() - 14.0f; x < pill.getRight(); x += 5.0f)
                pen.line ({ x, pill.getBottom() }, { x + 14.0f, pill.getY() });
        });
    }

    juce::Image drawCard (int w, int h, bool active)
    {
        return sheet (w, h, [active] (juce::Graphics& g) {
            // Centred on a sheet of 352 × 216 units, with the same rectangle for both states, so
            // that swapping the images does not shift the frame.
            ringFrame (g, ink (active ? 0x58 : 0x50), { 16.0f, 72.0f, 320.0f, 72.0f }, active ? 2.1f : 1.6f, 4.0f, active ? 0.15f : 0.3f,
                       active ? 1810 : 1800);
        });
    }

    juce::Image drawDashedFrame (int w, int h, int seed, R outer, juce::uint8 alpha, float corner)
    {
        return sheet (w, h, [=] (juce::Graphics& g) {
            InkPen pen (g, seed, ink (alpha));
            pen.style = penStyle (1.6f, 1.0f, false);
            pen.style.dashed = true;
            // The 1.6 given to frameFor() must match the pen width set above; otherwise the outer
            // edge of the ink no longer falls on `outer`.
            pen.box (frameFor (outer, 1.6f), corner);
        });
    }

    juce::Image drawCurveAxes (int w, int h)
    {
        return sheet (w, h, [] (juce::Graphics& g) {
            const R frame (16.0f, 25.0f, 280.0f, 140.0f);
            InkPen pen (g, 1900, ink (0x28));
            pen.style = penStyle (1.2f, 1.5f);
            // The top and right edges are drawn first and faintly. Their inset of 0.6 is half the
            // pen width, which keeps the ink inside the frame.
            pen.line ({ frame.getX() + 1.0f, frame.getY() + 0.6f }, { frame.getRight() - 0.6f, frame.getY() + 0.6f });
            pen.line ({ frame.getRight() - 0.6f, frame.getY() + 1.0f }, { frame.getRight() - 0.6f, frame.getBottom() - 1.0f });

            // Quarter marks along both axes.
            pen.setColour (ink (0x38));
            pen.style = penStyle (1.0f, 1.2f);
            for (int i = 1; i < 4; ++i)
            {
                // The marks fall at x = 86, 156 and 226 and at y = 60, 95 and 130. They stop short
                // of the corners, where i = 0 and i = 4 would fall on the edges.
                const auto x = frame.getX() + frame.getWidth() * static_cast<float> (i) / 4.0f;
                const auto y = frame.getY() + frame.getHeight() * static_cast<float> (i) / 4.0f;
                pen.line ({ x, frame.getBottom() - 1.0f }, { x, frame.getBottom() - 5.0f });
                pen.line ({ frame.getX() + 1.0f, y }, { frame.getX() + 5.0f, y });
            }

            pen.setColour (ink (0x50));
            pen.style = penStyle (1.7f, 0.8f, false);
            // The two axes come last, over the feet of the marks. Both start from the same point
            // at the bottom left, so the heavy strokes meet at the origin.
            pen.line ({ frame.getX() + 0.9f, frame.getBottom() - 0.9f }, { frame.getX() + 0.9f, frame.getY() + 0.9f });
            pen.line ({ frame.getX() + 0.9f, frame.getBottom() - 0.9f }, { frame.getRight() - 0.9f, frame.getBottom() - 0.9f });
        });
    }

    // ---------------------------------------------------------------------------------------------
    // The piano from the side, along the polylines of its reveal

    juce::Image drawPianoSide (int w, int h)
    {
        return sheet (w, h, [w, h] (juce::Graphics& g) {
            const auto dw = static_cast<float> (w) / 2.0f, dh = static_cast<float> (h) / 2.0f;
            // Turns fractions of the sheet into design units, so that (0.5, 0.5) is its centre.
            // The outline and most of the details are given as such fractions and follow the
            // sheet's size.
            const auto at = [=] (float fx, float fy) { return P (fx * dw, fy * dh); };
            InkPen pen (g, 2000, ink (0xff));
            pen.style = penStyle (1.8f, 0.7f, false);
            for (const auto& line : pianoOutline())
            {
                std::vector<P> points;
                for (auto q : line)
                    points.push_back (at (q.x, q.y));
                pen.polyline (points);
            }

            // Casters, the keys and the lid's thickness, lighter than the outline.
            pen.style = penStyle (1.4f, 0.8f, false);
            // The casters are in plain design units and not in fractions. They fit a sheet of 560
            // × 236 units and have to be moved by hand if its size changes.
            pen.circle ({ 83.5f, 217.0f }, 4.6f);
            pen.circle ({ 498.0f, 216.5f }, 4.6f);
            pen.setColour (ink (0xa0));
            pen.style = penStyle (1.0f, 1.2f);
            for (int i = 0; i < 7; ++i)
            {
                // Seven short strokes, 0.0115 of the width apart. On a sheet 560 units wide that
                // is about 6.4 units.
                const auto x = 0.032f + 0.0115f * static_cast<float> (i);
                pen.line (at (x, 0.551f), at (x, 0.576f));
            }
            pen.polyline ({ at (0.84f, 0.122f), at (0.93f, 0.078f), at (0.945f, 0.09f) });
            pen.line (at (0.2f, 0.466f), at (0.54f, 0.466f)); // strings glimpsed under the lid
            pen.setColour (ink (0x70));
            pen.line (at (0.13f, 0.6f), at (0.96f, 0.592f)); // the rim's moulding
        });
    }

    // ---------------------------------------------------------------------------------------------
    // Door-window cards and their title underlines

    juce::Image drawWindowCard (int w, int h, int seed, float frameWidth, float frameHeight)
    {
        return sheet (w, h, [=] (juce::Graphics& g) {
            const auto dw = static_cast<float> (w) / 2.0f, dh = static_cast<float> (h) / 2.0f;
            // Centres the frame on its sheet. A sheet of 1064 × 1052 pixels is 532 × 526 units, so
            // a frame of 500 × 478 leaves 16 units at the sides and 24 above and below. The other
            // two window cards in the table come out with the same margins.
            const R outer ((dw - frameWidth) / 2.0f, (dh - frameHeight) / 2.0f, frameWidth, frameHeight);
            InkPen pen (g, seed, ink (0x50));
            pen.style = penStyle (1.8f, 1.0f, false);
            pen.box (frameFor (outer, 1.8f), 5.0f);

            // Corner ticks inside the frame, and a small lozenge on the bottom edge.
            pen.setColour (ink (0x40));
            pen.style = penStyle (1.1f, 1.2f);
            const auto inner = outer.reduced (9.0f);
            for (auto corner : { inner.getTopLeft(), inner.getTopRight(), inner.getBottomLeft(), inner.getBottomRight() })
            {
                // The signs point from the corner towards the middle of the frame, so one pair of
                // lines serves all four corners.
                const auto sx = corner.x < outer.getCentreX() ? 1.0f : -1.0f;
                const auto sy = corner.y < outer.getCentreY() ? 1.0f : -1.0f;
                pen.line (corner, corner + P (14.0f * sx, 0.0f));
                pen.line (corner, corner + P (0.0f, 14.0f * sy));
            }
            // The lozenge is centred on the middle of the frame's stroke: 0.9 is half the pen
            // width of 1.8.
            const P c (outer.getCentreX(), outer.getBottom() - 0.9f);
            pen.setColour (ink (0x50));
            pen.style = penStyle (1.3f, 0.9f, false);
            // The first point is repeated at the end, because a polyline does not close by itself.
            pen.polyline ({ c + P (-9.0f, 0.0f), c + P (0.0f, -5.0f), c + P (9.0f, 0.0f), c + P (0.0f, 5.0f), c + P (-9.0f, 0.0f) });
            pen.line (c + P (-22.0f, -2.6f), c + P (-12.0f, -2.6f));
            pen.line (c + P (12.0f, -2.6f), c + P (22.0f, -2.6f));
        });
    }

    juce::Image drawWindowUnderline (int w, int h, int seed)
    {
        return sheet (w, h, [=] (juce::Graphics& g) {
            // Half the sheet's width in design units is a quarter of its pixels: 1064 gives 266
            // and a stroke from 136 to 396. The underline sheets have the same sizes as their
            // window cards, so both can be laid over each other.
            const auto cx = static_cast<float> (w) / 4.0f;
            sweepStroke (g, ink (0xc0), cx - 130.0f, cx + 130.0f, 61.0f, 3.0f, -0.8f, seed);
        });
    }

    // ---------------------------------------------------------------------------------------------
    // Sigils: one figure inside 52 × 52 units at the sheet's centre

    using SigilDraw = void (*) (InkPen&, P);

    P polar (P c, float r, float angle)
    {
        // Angle 0 points straight up and angles grow clockwise, because y grows downwards. pi / 2
        // is therefore to the right and pi straight down.
        return c + P (r * std::sin (angle), -r * std::cos (angle));
    }

    void sigilVelmo (InkPen& pen, P c)
    {
        pen.circle (c, 23.0f);
        pen.polyline ({ c + P (-11.0f, -10.0f), c + P (0.0f, 13.0f), c + P (11.0f, -10.0f) });
        // The figures narrow the pen in place and do not restore it. That holds because
        // drawSigil() makes a new pen for each figure; with a shared pen the later figures would
        // get thinner and thinner.
        pen.style.width *= 0.7f;
        pen.line (c + P (-14.0f, -10.0f), c + P (-8.0f, -10.0f));
        pen.line (c + P (8.0f, -10.0f), c + P (14.0f, -10.0f));
    }

    void sigilQuiet (InkPen& pen, P c)
    {
        // A closed eye with its lashes.
        pen.arc (c + P (0.0f, -14.0f), 24.0f, 0.62f * pi, 1.38f * pi);
        pen.style.width *= 0.75f;
        // The lashes radiate from the same centre as the arc, 14 units above c. They start at
        // 25.5, just outside the arc's radius of 24, so a small gap remains.
        for (auto a : { 0.78f, 0.92f, 1.08f, 1.22f })
            pen.line (polar (c + P (0.0f, -14.0f), 25.5f, a * pi), polar (c + P (0.0f, -14.0f), 32.0f, a * pi));
        pen.line (c + P (-8.0f, 22.0f), c + P (8.0f, 22.0f));
    }

    void sigilClear (InkPen& pen, P c)
    {
        pen.circle (c, 9.0f);
        pen.style.width *= 0.8f;
        for (int i = 0; i < 8; ++i)
        {
            const auto a = static_cast<float> (i) * pi / 4.0f;
            // Long and short rays alternate: those at even steps, a quarter turn apart, reach 25
            // units and the diagonal ones 20.
            const auto outer = (i % 2 == 0) ? 25.0f : 20.0f;
            pen.line (polar (c, 14.0f, a), polar (c, outer, a));
        }
    }

    void sigilNight (InkPen& pen, P c)
    {
        pen.arc (c + P (-3.0f, 0.0f), 21.0f, 0.9f * pi, 2.1f * pi);
        pen.arc (c + P (5.0f, -3.0f), 16.5f, 0.98f * pi, 2.02f * pi);
        pen.style.width *= 0.7f;
        const auto star = c + P (16.0f, 10.0f);
        pen.line (star + P (-3.5f, 0.0f), star + P (3.5f, 0.0f));
        pen.line (star + P (0.0f, -3.5f), star + P (0.0f, 3.5f));
    }

    juce::Path smoothThrough (const std::vector<P>& points)
    {
        juce::Path path;
        path.startNewSubPath (points.front());
        // Inner points serve as control points, and the curve passes through the midpoints between
        // them, where neighbouring pieces share a tangent. Four points give a curve to the middle
        // of the second and third, another to the middle of the third and fourth, then a line to
        // the last. The list must not be empty; with two points only the line remains.
        for (size_t i = 1; i + 1 < points.size(); ++i)
            path.quadraticTo (points[i], (points[i] + points[i + 1]) * 0.5f);
        path.lineTo (points.back());
        return path;
    }

    void sigilMist (InkPen& pen, P c)
    {
        const float ys[] = { -14.0f, -2.0f, 10.0f, 21.0f };
        const float spans[] = { 16.0f, 25.0f, 21.0f, 11.0f };
        const float shifts[] = { -4.0f, 0.0f, 3.0f, -2.0f };
        for (int i = 0; i < 4; ++i)
        {
            std::vector<P> wave;
            for (int k = 0; k <= 16; ++k)
            {
                const auto t = static_cast<float> (k) / 16.0f;
                // Each wave is one full sine period, shifted by i radians so that the four do not
                // run in step. The spans are half widths: the second wave runs from -25 to 25.
                wave.push_back (c + P (shifts[i] - spans[i] + 2.0f * spans[i] * t, ys[i] + 2.2f * std::sin (t * 2.0f * pi + static_cast<float> (i))));
            }
            pen.curve (smoothThrough (wave));
            pen.style.width *= 0.9f;
        }
    }

    void sigilRain (InkPen& pen, P c)
    {
        pen.arc (c + P (-8.0f, -8.0f), 9.0f, 1.5f * pi, 2.5f * pi);
        pen.arc (c + P (6.0f, -11.0f), 11.0f, 1.6f * pi, 2.55f * pi);
        pen.line (c + P (-17.0f, -8.0f), c + P (17.0f, -8.5f));
        pen.style.width *= 0.75f;
        const float xs[] = { -13.0f, -5.0f, 3.0f, 11.0f };
        for (int i = 0; i < 4; ++i)
        {
            // Every second drop starts 4 units lower, which breaks up the row. All of them fall 17
            // units while drifting 5 to the left.
            const auto top = c + P (xs[i], (i % 2 == 0) ? -1.0f : 3.0f);
            pen.line (top, top + P (-5.0f, 17.0f));
        }
    }

    void sigilSnow (InkPen& pen, P c)
    {
        for (int i = 0; i < 3; ++i)
        {
            const auto a = static_cast<float> (i) * pi / 3.0f;
            // Each line runs right through the centre, so three lines make six arms.
            pen.line (polar (c, 24.0f, a), polar (c, 24.0f, a + pi));
        }
        pen.style.width *= 0.7f;
        for (int i = 0; i < 6; ++i)
        {
            const auto a = static_cast<float> (i) * pi / 3.0f;
            const auto joint = polar (c, 15.0f, a);
            // The barbs are measured from the joint and not from c. 0.8 radians to either side of
            // the arm's own angle makes them point outwards.
            pen.line (joint, polar (joint, 7.0f, a - 0.8f));
            pen.line (joint, polar (joint, 7.0f, a + 0.8f));
        }
    }

    void sigilDusk (InkPen& pen, P c)
    {
        const auto horizon = c + P (0.0f, 10.0f);
        pen.line (horizon + P (-24.0f, 0.3f), horizon + P (24.0f, -0.3f));
        pen.arc (horizon, 12.0f, 1.5f * pi, 2.5f * pi);
        pen.style.width *= 0.7f;
        for (int i = -2; i <= 2; ++i)
        {
            const auto a = static_cast<float> (i) * 0.32f;
            // Five rays spread evenly about the vertical, up to 0.64 radians to each side; the
            // upright one is 3 units longer.
            pen.line (polar (horizon, 17.0f, a), polar (horizon, i == 0 ? 25.0f : 22.0f, a));
        }
        pen.line (horizon + P (-16.0f, 7.0f), horizon + P (16.0f, 7.0f));
        pen.line (horizon + P (-8.0f, 13.0f), horizon + P (8.0f, 13.0f));
    }

    void sigilOblivion (InkPen& pen, P c)
    {
        // A spiral winding in to nothing.
        std::vector<P> spiral;
        for (int k = 0; k <= 88; ++k)
        {
            // The last step gives a = 13.2 radians, a little over two turns, and a radius of 24 -
            // 1.55 × 13.2, about 3.5. With more than 103 steps the radius would turn negative and
            // the spiral would open out again on the other side.
            const auto a = static_cast<float> (k) * 0.15f;
            spiral.push_back (polar (c, 24.0f - 1.55f * a, a));
        }
        pen.curve (smoothThrough (spiral));
    }

    void sigilOwn (InkPen& pen, P c)
    {
        pen.arc (c, 21.0f, 0.15f * pi, 1.95f * pi);
        pen.style.width *= 1.8f;
        pen.line (c + P (-1.0f, -1.0f), c + P (1.0f, 1.0f));
        // Divides by the whole product, so it undoes the thickening made for the dot and then
        // thins the pen: 1.8 becomes 3.24 for the dot and then about 1.29 for the tail.
        pen.style.width /= 1.8f * 1.4f;
        pen.line (polar (c, 21.0f, 0.15f * pi), polar (c, 26.0f, 0.1f * pi));
    }

    void sigilSave (InkPen& pen, P c)
    {
        pen.line (c + P (0.0f, -24.0f), c + P (0.3f, 8.0f));
        pen.polyline ({ c + P (-9.0f, -1.0f), c + P (0.3f, 8.5f), c + P (9.5f, -1.0f) });
        pen.polyline ({ c + P (-22.0f, 4.0f), c + P (-22.0f, 22.0f), c + P (22.0f, 22.0f), c + P (22.0f, 4.0f) });
    }

    juce::Image drawSigil (int w, int h, int seed, SigilDraw figure)
    {
        return sheet (w, h, [=] (juce::Graphics& g) {
            InkPen pen (g, seed, ink (0xff));
            pen.style = penStyle (1.8f, 0.8f, false);
            // A quarter of the pixel size is the centre in design units: 640 × 224 gives (160,
            // 56).
            figure (pen, { static_cast<float> (w) / 4.0f, static_cast<float> (h) / 4.0f });
        });
    }

    // ---------------------------------------------------------------------------------------------
    // Icons: drawn 10 to 26 units on screen, so their strokes are wide

    // Icons are brush strokes with round ends and joins: at 10 to 26 units the house pen's swelling
    // ends would read as blots. Each segment bows a little, as a hand-drawn line does.
    constexpr float iconStroke = 58.0f;

    void bowedTo (juce::Path& path, P from, P to, float bow)
    {
        const auto d = to - from;
        // The control point is pushed sideways from the middle by bow × the segment's length, and
        // the curve itself goes half as far. A segment 400 units long with a bow of 0.03 leaves
        // the straight line by 6 units. `from` must be the path's current point, since the curve
        // starts there in any case.
        path.quadraticTo ((from + to) * 0.5f + P (-d.y, d.x) * bow, to);
    }

    juce::Path iconPolyline (std::initializer_list<P> points, float bow)
    {
        juce::Path path;
        const std::vector<P> v (points);
        path.startNewSubPath (v.front());
        // The bow changes sign from one segment to the next. At least one point is needed, because
        // the path starts at the first.
        for (size_t i = 1; i < v.size(); ++i)
            bowedTo (path, v[i - 1], v[i], (i % 2 == 0) ? -bow : bow);
        return path;
    }

    juce::Image drawIconSheet (int w, int h, juce::Path (*figure)())
    {
        return sheet (w, h, [=] (juce::Graphics& g) {
            g.setColour (juce::Colour (ArtColours::iconInk));
            // The sheet is 627 units wide, so a stroke of 58 shown at 26 units comes out about 2.4
            // wide, and at 10 units about 0.9.
            g.strokePath (figure(), juce::PathStrokeType (iconStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        });
    }

    juce::Path iconPrev() { return iconPolyline ({ { 392.0f, 140.0f }, { 226.0f, 313.5f }, { 392.0f, 487.0f } }, 0.03f); }
    // The mirror image of iconPrev() about x = 313.5, the middle of the sheet: 392 becomes 235 and
    // 226 becomes 401. Mirroring also reverses the side of each bow, hence the negative sign.
    juce::Path iconNext() { return iconPolyline ({ { 235.0f, 140.0f }, { 401.0f, 313.5f }, { 235.0f, 487.0f } }, -0.03f); }

    juce::Path iconClose()
    {
        auto path = iconPolyline ({ { 168.0f, 168.0f }, { 459.0f, 459.0f } }, 0.025f);
        // Added as a subpath of its own, so no line joins the two strokes of the cross.
        path.addPath (iconPolyline ({ { 459.0f, 168.0f }, { 168.0f, 459.0f } }, -0.02f));
        return path;
    }

    // A curl: an arrow pointing back along the top, turning down round the right, returning below.
    juce::Path curl (bool mirrored)
    {
        juce::Path path;
        path.startNewSubPath (262.0f, 128.0f);
        path.lineTo (170.0f, 220.0f);
        path.lineTo (262.0f, 312.0f);
        // A second subpath, starting again at the arrow's tip. Continuing from the end of the head
        // would draw a line back across it.
        path.startNewSubPath (170.0f, 220.0f);
        path.lineTo (350.0f, 220.0f);
        path.cubicTo (530.0f, 220.0f, 530.0f, 480.0f, 350.0f, 480.0f);
        path.lineTo (240.0f, 482.0f);
        // Flips about x = 313.5, the middle of a sheet 627 units wide, so the mirrored curl keeps
        // its place on the sheet.
        if (mirrored)
            path.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, 313.5f, 0.0f));
        return path;
    }

    juce::Path iconUndo() { return curl (false); }
    juce::Path iconRedo() { return curl (true); }

    // ---------------------------------------------------------------------------------------------
    // Lettering: Cormorant Garamond outlines, filled, their edges traced with the pen

    juce::Path textPath (const juce::Font& font, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        // The baseline lies at y = 0 and the ink above it has negative y. Callers have to move the
        // path onto the sheet themselves.
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        juce::Path path;
        glyphs.createPath (path);
        return path;
    }

    void inkLettering (InkPen& pen, const juce::Path& letters, float wander, int seed)
    {
        // Fills the wandering outline with the colour current on the pen's graphics context; the
        // pen's style plays no part. A larger `wander` gives rougher edges.
        pen.g.fillPath (penOutline (letters, wander, seed));
    }

    juce::Font serifRegular (float height)
    {
        return serifRegularFont().withHeight (height);
    }

    // One height for all five letters: the v's ink spans 90 % of its slot (42.75 units at a quarter).
    float letterHeight()
    {
        constexpr float probe = 200.0f, vInk = 0.9f * 42.75f * 2.0f;
        // Glyph widths grow in proportion to the height, so one measurement is enough. The target
        // is 0.9 × 42.75 × 2 = 76.95 units; if the v measured 95 units at the probe height of 200,
        // the result would be 162.
        return probe * vInk / textPath (serifRegular (probe), "v").getBounds().getWidth();
    }

    // The letter's ink starts 80 units from the left, its baseline 154.5 units from the top.
    juce::Image drawSplashLetter (int w, int h, juce::juce_wchar letter, int seed)
    {
        return sheet (w, h, [=] (juce::Graphics& g) {
            auto path = textPath (serifRegular (letterHeight()), juce::String::charToString (letter));
            const auto bounds = path.getBounds();
            // A letter followed by another keeps inside its slot (the sheet is 320 px + 4 × the slot
            // wide): the wide m is drawn condensed. The last letter may run on.
            const auto slotInk = 0.92f * static_cast<float> (w - 320) / 2.0f;
            const auto condense = letter != 'o' && bounds.getWidth() > slotInk ? slotInk / bounds.getWidth() : 1.0f;
            // The order matters: the ink's left edge is first brought to x = 0, so that condensing
            // leaves it in place, and only then is the letter moved to its position. Scaling x
            // alone keeps the height equal to that of the other letters.
            path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), 0.0f).scaled (condense, 1.0f).translated (80.0f, 154.5f));
            InkPen pen (g, seed, ink (0xff));
            inkLettering (pen, path, 0.5f, seed);
        });
    }

    juce::Image drawByLine (int w, int h)
    {
        return sheet (w, h, [=] (juce::Graphics& g) {
            auto path = textPath (serifRegular (64.0f), "by tollvane");
            const auto bounds = path.getBounds();
            // Centres the ink's bounds and not the line of text, so side bearings and the space
            // for descenders do not shift it.
            path.applyTransform (juce::AffineTransform::translation (static_cast<float> (w) / 4.0f - bounds.getCentreX(),
                                                                     static_cast<float> (h) / 4.0f - bounds.getCentreY()));
            InkPen pen (g, 2500, ink (0xff));
            inkLettering (pen, path, 0.35f, 2500);
        });
    }

    juce::Image drawWordmark (int w, int h)
    {
        return sheet (w, h, [=] (juce::Graphics& g) {
            auto path = textPath (serifBoldFont (22.0f).withHeight (420.0f), "velmo");
            const auto bounds = path.getBounds();
            path.applyTransform (juce::AffineTransform::translation (static_cast<float> (w) / 4.0f - bounds.getCentreX(),
                                                                     static_cast<float> (h) / 4.0f - bounds.getCentreY()));
            InkPen pen (g, 2600, juce::Colour (ArtColours::wordmarkInk));
            // A wander of 0.9 against 0.35 for the by-line, because these letters are far larger,
            // 420 units high against 64.
            inkLettering (pen, path, 0.9f, 2600);
        });
    }

    std::vector<ArtImage> makeTable()
    {
        std::vector<ArtImage> t;
        const auto add = [&t] (const char* file, int w, int h, std::function<juce::Image (int, int)> draw) {
            // The size is stored in the entry and also copied into the function, so an entry can
            // be painted without further arguments and the two sizes agree.
            t.push_back ({ file, w, h, [w, h, draw] { return draw (w, h); } });
        };

        add ("A1rule.png", 2332, 88, drawRule);
        add ("A2metertracks.png", 360, 104, drawMeterTracks);
        add ("A3floorshadow.png", 1060, 104, drawFloorShadow);
        add ("A4fadertracks.png", 952, 128, drawFaderTracks);
        add ("A5underlineidle.png", 800, 128, [] (int w, int h) { return drawUnderline (w, h, 1410, 0x80, 2.4f, 0.6f); });
        add ("A5underlinehover.png", 800, 128, [] (int w, int h) { return drawUnderline (w, h, 1420, 0x80, 3.0f, 0.6f); });
        add ("A5underlinetitle.png", 800, 128, [] (int w, int h) { return drawUnderline (w, h, 1430, 0xc0, 3.4f, -0.5f); });
        add ("A5underlinereadout.png", 800, 128, [] (int w, int h) { return drawUnderline (w, h, 1440, 0xc0, 2.8f, 0.7f); });
        add ("A6box.png", 560, 392, [] (int w, int h) { return drawBox (w, h, true); });
        add ("A6boxoff.png", 560, 392, [] (int w, int h) { return drawBox (w, h, false); });
        add ("A6edgeon.png", 560, 392, [] (int w, int h) { return drawEdge (w, h, false); });
        add ("A6edgedrag.png", 560, 392, [] (int w, int h) { return drawEdge (w, h, true); });
        add ("B1slate.png", 260, 160, drawSlate);
        add ("B2pillon.png", 340, 120, [] (int w, int h) { return drawPill (w, h, true); });
        add ("B2pilloff.png", 340, 120, [] (int w, int h) { return drawPill (w, h, false); });
        add ("B3cardidle.png", 704, 432, [] (int w, int h) { return drawCard (w, h, false); });
        add ("B3cardactive.png", 704, 432, [] (int w, int h) { return drawCard (w, h, true); });
        add ("D2tallennacard.png", 704, 232, [] (int w, int h) { return drawDashedFrame (w, h, 1820, { 16.0f, 22.0f, 320.0f, 72.0f }, 0x50, 4.0f); });
        add ("D3emptybay.png", 944, 144, [] (int w, int h) { return drawDashedFrame (w, h, 1830, { 16.0f, 23.0f, 440.0f, 26.0f }, 0x40, 3.0f); });
        add ("E3curveaxes.png", 624, 380, drawCurveAxes);
        add ("F1piano.png", 1120, 472, drawPianoSide);
        add ("wordmark.png", 2048, 1024, drawWordmark);
        add ("winworkbench.png", 1064, 1052, [] (int w, int h) { return drawWindowCard (w, h, 2100, 500.0f, 478.0f); });
        add ("winresponse.png", 1344, 1112, [] (int w, int h) { return drawWindowCard (w, h, 2110, 640.0f, 508.0f); });
        add ("winfinish.png", 1144, 1232, [] (int w, int h) { return drawWindowCard (w, h, 2120, 540.0f, 568.0f); });
        add ("winworkbenchunderline.png", 1064, 1052, [] (int w, int h) { return drawWindowUnderline (w, h, 2130); });
        add ("winresponseunderline.png", 1344, 1112, [] (int w, int h) { return drawWindowUnderline (w, h, 2140); });
        add ("winfinishunderline.png", 1144, 1232, [] (int w, int h) { return drawWindowUnderline (w, h, 2150); });

        // The order of this list sets the seeds: 2200 for the first, 2210 for the second and so
        // on. Append new figures at the end, since one inserted earlier would change the strokes
        // of those after it.
        const std::pair<const char*, SigilDraw> sigils[] = {
            { "sigilvelmo.png", sigilVelmo },
            { "sigilhiljaa.png", sigilQuiet },
            { "sigilkirkas.png", sigilClear },
            { "sigilyo.png", sigilNight },
            { "sigilusva.png", sigilMist },
            { "sigilsade.png", sigilRain },
            { "sigillumi.png", sigilSnow },
            { "sigililtarusko.png", sigilDusk },
            { "sigilunohdus.png", sigilOblivion },
            { "sigilomat.png", sigilOwn },
            { "sigiltallenna.png", sigilSave },
        };
        int seed = 2200;
        for (const auto& [file, figure] : sigils)
        {
            // Copied because the lambda runs long after the loop, when `seed` has moved on.
            const auto s = seed;
            const auto f = figure;
            add (file, 640, 224, [s, f] (int w, int h) { return drawSigil (w, h, s, f); });
            seed += 10;
        }

        add ("iconprev.png", 1254, 1254, [] (int w, int h) { return drawIconSheet (w, h, iconPrev); });
        add ("iconnext.png", 1254, 1254, [] (int w, int h) { return drawIconSheet (w, h, iconNext); });
        add ("iconclose.png", 1254, 1254, [] (int w, int h) { return drawIconSheet (w, h, iconClose); });
        add ("iconundo.png", 1254, 1254, [] (int w, int h) { return drawIconSheet (w, h, iconUndo); });
        add ("iconredo.png", 1254, 1254, [] (int w, int h) { return drawIconSheet (w, h, iconRedo); });

        // Each width is 320 pixels plus 4 × the letter's slot, and drawSplashLetter() derives the
        // slot from it again: 491 means a slot of 42.75 for the v. Changing a width therefore also
        // changes how far its letter may spread.
        const std::tuple<const char*, int, juce::juce_wchar> letters[] = {
            { "splash_v.png", 491, 'v' },
            { "splash_e.png", 469, 'e' },
            { "splash_l.png", 423, 'l' },
            { "splash_m.png", 471, 'm' },
            { "splash_o.png", 396, 'o' },
        };
        seed = 2300;
        for (const auto& [file, width, letter] : letters)
        {
            const auto s = seed;
            const auto c = letter;
            add (file, width, 705, [s, c] (int w, int h) { return drawSplashLetter (w, h, c, s); });
            seed += 10;
        }
        add ("splash_bytollvane.png", 583, 274, drawByLine);

        add ("pianotopdown.png", 1000, 800, drawPianoFromAbove);
        add ("papertexture.jpg", 4240, 2828, drawPaperTexture);
        add ("dustoverlay.jpg", 3495, 2533, drawDustOverlay);
        add ("introbackground.jpg", 4096, 2730, drawIntroBackground);
        return t;
    }
}

const std::vector<ArtImage>& houseArt()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. C++ guarantees that this initialisation runs only once, even when several threads
    // call at the same time.
    static const auto table = makeTable();
    return table;
}

juce::MemoryBlock encodeArt (const ArtImage& art, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    if (art.isJpeg())
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (jpegQuality);
        // JPEG has no alpha channel, so the image is reduced to RGB first and transparency is
        // lost. Art that has to be laid over other art needs the PNG branch, which keeps the
        // alpha.
        jpeg.writeImageToStream (image.convertedToFormat (juce::Image::RGB), out);
    }
    else
    {
        juce::PNGImageFormat().writeImageToStream (image.convertedToFormat (juce::Image::ARGB), out);
    }
    return out.getMemoryBlock();
}
