/*
 * Draws a small hand-inked emblem in white, picking the figure by name or drawing a plus sign. The
 * figure methods call the shape methods with coordinates in the 44-unit box, and these scale them
 * by 128 / 44, about 2.91, before drawing. Inked strokes take their seeds from one running count,
 * so the order of calls decides the seed of each; adding or swapping one changes the strokes after
 * it. Filled discs leave that count alone, and filled paths go to a second image created on
 * demand.
 */
#include "ui/windows/SigilPainter.h"

#include "ui/foundation/HousePalette.h"
#include "ui/foundation/InkDrawing.h"

namespace
{
    const InkStrokeStyle sigilStyle { 2.6f, 1.0f, true, true, 0.5f, false };
    const InkStrokeStyle sigilArcStyle { 2.6f, 1.0f, true, true, 0.5f, true };

    constexpr juce::Point<float> ringCentre { 22.0f, 22.0f };
    constexpr float ringRadius = 13.1f;
    constexpr float dotDiameter = 2.8f;
    constexpr juce::int64 ringSalt = 0x5bd1;
    constexpr float ringSweepMin = 0.94f, ringSweepMax = 1.04f;
    constexpr float overshoot = 4.0f, shortfall = 1.2f;
    constexpr float shortestSide = 0.01f;
    constexpr int strokeSeedFactor = 97;

    juce::Colour white()
    {
        return HousePalette::at (HousePalette::Role::white, 0xff);
    }

    juce::Image clearImage()
    {
        return { juce::Image::ARGB, SigilPainter::imageSize, SigilPainter::imageSize, true };
    }
}

SigilPainter::SigilPainter (int s) : image (clearImage()), seed (s) {}

juce::int64 SigilPainter::nextWideSeed()
{
    // With seed 10 the first call gives 971 and the second 972. The seed is widened before the
    // product, because a large seed times 97 would overflow an int.
    return static_cast<juce::int64> (seed) * strokeSeedFactor + counter++ + 1;
}

int SigilPainter::nextStrokeSeed()
{
    return narrowSeed (nextWideSeed());
}

int SigilPainter::narrowSeed (juce::int64 wide)
{
    // The low 32 bits: what the same sum gives in wrapping 32-bit arithmetic.
    return static_cast<int> (static_cast<juce::uint32> (wide));
}

void SigilPainter::line (float x1, float y1, float x2, float y2)
{
    juce::Graphics g (image);
    g.setColour (white());
    drawInkStroke (g, nextStrokeSeed(), sigilStyle, scaled ({ x1, y1 }), scaled ({ x2, y2 }));
}

void SigilPainter::quad (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3)
{
    // One count seeds the random numbers for the ends, then each drawn side takes one more: with
    // seed 10 on a fresh painter, 971 goes here and 972 to 975 go to the four sides.
    juce::Random random (nextWideSeed());

    juce::Graphics g (image);
    g.setColour (white());
    const juce::Point<float> corners[] = { scaled (p0), scaled (p1), scaled (p2), scaled (p3) };
    for (int side = 0; side < 4; ++side)
    {
        // Both numbers are drawn before the length check, so a skipped side does not shift the
        // numbers of the sides after it.
        const auto r1 = random.nextFloat();
        const auto r2 = random.nextFloat();
        const auto start = corners[side], end = corners[(side + 1) % 4];
        const auto length = start.getDistanceFrom (end);
        // Coinciding corners would lead to a division by zero below. A side skipped here takes no
        // stroke seed.
        if (length < shortestSide)
            continue;

        const auto u = (end - start) / length;
        // The offsets are in image pixels, as the corners are already scaled. A random 0 stops the
        // stroke 1.2 pixels short of its corner, 0.5 carries it 0.8 past, and values near 1 almost
        // 2.8 past.
        drawInkStroke (g, nextStrokeSeed(), sigilStyle, start - u * (overshoot * r1 - shortfall), end + u * (overshoot * r2 - shortfall));
    }
}

void SigilPainter::dot (float x, float y)
{
    disc (juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre ({ x, y }));
}

void SigilPainter::disc (juce::Rectangle<float> box)
{
    juce::Graphics g (image);
    g.setColour (white());
    g.fillEllipse (box.transformedBy (juce::AffineTransform::scale (scale)));
}

void SigilPainter::ring()
{
    // The arc's seed wraps to 32 bits as every stroke's does; its random numbers come from the
    // whole 64-bit sum.
    const auto wide = nextWideSeed();
    const auto d = narrowSeed (wide);
    juce::Random random (wide ^ ringSalt);
    const auto r1 = random.nextFloat();
    const auto r2 = random.nextFloat();
    const auto start = r1 * juce::MathConstants<float>::twoPi;
    // The sweep is 0.94 to 1.04 of a full turn, so the ring may stay open or overlap itself: r2 =
    // 0.25 gives 0.965, a small gap, and r2 = 0.8 gives 1.02.
    const auto sweep = (ringSweepMin + r2 * (ringSweepMax - ringSweepMin)) * juce::MathConstants<float>::twoPi;

    juce::Graphics g (image);
    g.setColour (white());
    drawInkArc (g, d, sigilStyle, scaled (ringCentre), ringRadius * scale, start, start + sweep);
}

void SigilPainter::arc (float startAngle, float endAngle)
{
    juce::Graphics g (image);
    g.setColour (white());
    drawInkArc (g, nextStrokeSeed(), sigilArcStyle, scaled (ringCentre), ringRadius * scale, startAngle, endAngle);
}

void SigilPainter::fillShape (const juce::Path& path)
{
    // The layer stays null until the first fill; later fills add to the same layer instead of
    // clearing it.
    if (! shapeLayer.isValid())
        shapeLayer = clearImage();

    juce::Graphics g (shapeLayer);
    g.setColour (white());
    g.fillPath (path, juce::AffineTransform::scale (scale));
}

void SigilPainter::paintFigure (const juce::String& name)
{
    using P = juce::Point<float>;
    const auto pi = juce::MathConstants<float>::pi;

    // Names are compared exactly, case included, so a capitalised one falls through to the last
    // branch.
    if (name == "velmo")
    {
        quad (P (10.6f, 10.9f), P (33.2f, 10.2f), P (33.8f, 33.4f), P (10.2f, 33.8f));
    }
    else if (name == "hiljaa")
    {
        quad (P (10.3f, 10.5f), P (33.6f, 10.8f), P (33.3f, 33.7f), P (10.7f, 33.3f));
        disc ({ 19.0f, 19.4f, 5.6f, 5.6f });
    }
    else if (name == "kirkas")
    {
        quad (P (10.8f, 10.3f), P (33.4f, 10.7f), P (33.7f, 33.2f), P (10.4f, 33.6f));
        line (11.0f, 33.1f, 32.8f, 10.9f);
    }
    else if (name == juce::String::fromUTF8 ("y\xc3\xb6"))
    {
        quad (P (10.4f, 10.7f), P (33.5f, 10.4f), P (33.8f, 33.6f), P (10.1f, 33.4f));
        juce::Path lowerHalf;
        // The lower two corners repeat those of the frame above; move them together, or the fill
        // and the strokes drift apart.
        lowerHalf.addQuadrilateral (10.3f, 22.4f, 33.6f, 22.0f, 33.8f, 33.6f, 10.1f, 33.4f);
        fillShape (lowerHalf);
    }
    else if (name == "usva")
    {
        ring();
        line (12.3f, 18.6f, 31.9f, 18.2f);
        line (14.2f, 23.4f, 30.0f, 23.1f);
        line (16.3f, 28.2f, 27.9f, 27.9f);
    }
    else if (name == "sade")
    {
        ring();
        line (17.2f, 13.8f, 15.1f, 19.9f);
        line (23.3f, 12.2f, 21.2f, 18.1f);
        line (28.1f, 15.3f, 26.2f, 21.2f);
    }
    else if (name == "lumi")
    {
        ring();
        dot (18.2f, 17.8f);
        dot (26.3f, 20.7f);
        dot (20.1f, 27.2f);
    }
    else if (name == "jouset")
    {
        ring();
        line (17.2f, 10.3f, 16.9f, 33.8f);
        line (22.1f, 9.2f, 21.9f, 35.0f);
        line (27.0f, 10.4f, 26.8f, 33.7f);
    }
    else if (name == "iltarusko")
    {
        ring();
        line (9.1f, 22.2f, 35.0f, 21.8f);
        juce::Path sun;
        sun.startNewSubPath (12.9f, 27.3f);
        sun.cubicTo (15.4f, 31.9f, 28.3f, 32.2f, 31.2f, 27.1f);
        sun.lineTo (12.9f, 27.3f);
        sun.closeSubPath();
        fillShape (sun);
    }
    else if (name == "unohdus")
    {
        // Four quarter turns make the circle, each with its own seed, so this figure takes four
        // counts where ring takes one.
        arc (0.0f, pi * 0.5f);
        arc (pi * 0.5f, pi);
        arc (pi, pi * 1.5f);
        arc (pi * 1.5f, pi * 2.0f);
    }
    else
    {
        quad (P (22.1f, 9.3f), P (34.8f, 22.2f), P (21.8f, 34.9f), P (9.2f, 21.7f));
    }
}

void SigilPainter::paintSaveFigure()
{
    line (21.9f, 15.2f, 22.1f, 28.9f);
    line (15.1f, 22.1f, 28.9f, 21.9f);
}
