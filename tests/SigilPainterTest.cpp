/*
 * Checks how a name becomes a sigil and how a sigil is drawn. The first tests ask SigilDrawer for
 * sigils with and without art and look at the id, the image and the shape layer. The quad and ring
 * tests run SigilPainter on a known seed, redraw the same strokes by hand from the same random
 * numbers and compare every pixel, so a change in the order or number of draws fails them. Tests
 * that swap the resource lookup put nullptr back at their end, since that setting outlives a
 * single test.
 */
#include "ImageProbes.h"
#include "TestSupport.h"

#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/windows/SigilDrawer.h"
#include "ui/windows/SigilPainter.h"

#include <gtest/gtest.h>

namespace
{
    // The two bytes after the y are one UTF-8 letter; juce::String's plain constructor expects
    // ASCII, so they go through fromUTF8.
    const juce::String yo = juce::String::fromUTF8 ("y\xc3\xb6");
    const juce::String figureNames[] = { "velmo", "hiljaa", "kirkas", yo, "usva", "sade", "lumi", "jouset", "iltarusko", "unohdus", "mine" };
}

TEST (Sigils, SpritesByExactNameAndKajoIsAlwaysPainted)
{
    for (const auto& name : figureNames)
    {
        const auto a = SigilDrawer::makeSigil (name), b = SigilDrawer::makeSigil (name);
        EXPECT_EQ (a.spriteId, b.spriteId);
        // The id is -1 when a sigil was painted; two makings of one name must then agree pixel for
        // pixel, so the painting may depend on the name alone.
        if (a.spriteId < 0)
        {
            EXPECT_TRUE (ImageProbes::samePixels (a.image, b.image)) << name;
        }
    }

    const auto kajo = SigilDrawer::makeSigil ("kajo");
    EXPECT_EQ (kajo.spriteId, -1);
    ASSERT_TRUE (kajo.image.isValid());
    EXPECT_FALSE (kajo.shapeLayer.isValid());
    // The diamond: its corners at the box's edges' middles, nothing in the box's corners.
    EXPECT_GT (ImageProbes::maxAlpha (kajo.image, { 60, 20, 8, 12 }), 0);
    EXPECT_EQ (ImageProbes::maxAlpha (kajo.image, { 20, 20, 12, 12 }), 0);

    // The skip ends the test here: the ids below need the art, while the checks above hold with or
    // without it.
    if (! getSprite (31).image.isValid())
        GTEST_SKIP() << "no sigil art";
    for (const auto& [name, id] : { std::pair { yo, 31 }, std::pair { juce::String ("lumi"), 34 } })
    {
        const auto sigil = SigilDrawer::makeSigil (name);
        EXPECT_EQ (sigil.spriteId, id);
        EXPECT_TRUE (sigil.lightSigil);
    }
    EXPECT_EQ (SigilDrawer::makeSigil ("Velmo").spriteId, 38); // exact names only
    EXPECT_FALSE (SigilDrawer::makeSigil ("usva").lightSigil);
}

TEST (Sigils, WithoutArtEveryNameIsPaintedAndOnlyTwoFiguresFillAShape)
{
    // The checks in this test are all EXPECTs, which carry on after a failure, so the lookup is
    // still restored on the last line.
    setResourceLookup (&findNoResource);
    for (const auto& name : figureNames)
    {
        const auto sigil = SigilDrawer::makeSigil (name);
        EXPECT_EQ (sigil.spriteId, -1) << name;
        EXPECT_GT (ImageProbes::maxAlpha (sigil.image), 0) << name;
        EXPECT_EQ (sigil.shapeLayer.isValid(), name == yo || name == "iltarusko") << name;
    }
    const auto save = SigilDrawer::makeSaveSigil();
    EXPECT_EQ (save.spriteId, -1);
    EXPECT_GT (ImageProbes::maxAlpha (save.image), 0);
    setResourceLookup (nullptr);
}

TEST (Sigils, AQuadSideTooShortToDrawStillTakesItsRandomNumbers)
{
    // The sides a→b, b→b (skipped), b→d, d→a: the strokes drawn keep the seeds and the
    // overshoots they would have had, counted as the rule counts them.
    const int seed = 4711;
    const juce::Point<float> a (10, 10), b (30, 12), d (12, 30);
    SigilPainter painter (seed);
    painter.quad (a, b, b, d);
    // Here seed × 97 is 456967: the random numbers start from 456968 and the three strokes drawn
    // take 456969 to 456971, four seeds in all.
    EXPECT_EQ (painter.counter, 4);

    auto expected = ImageProbes::blank (128, 128);
    {
        juce::Graphics g (expected);
        g.setColour (juce::Colours::white);
        juce::Random random (static_cast<juce::int64> (seed) * 97 + 1);
        const juce::Point<float> corners[] = { a * painter.scale, b * painter.scale, b * painter.scale, d * painter.scale };
        int strokeSeed = seed * 97 + 2;
        for (int side = 0; side < 4; ++side)
        {
            // Both numbers are drawn before the length is tested. Drawing them after the skip
            // would hand the numbers of b→b to b→d and shift the overshoots of the last two sides.
            const auto r1 = random.nextFloat(), r2 = random.nextFloat();
            const auto start = corners[side], end = corners[(side + 1) % 4];
            if (start.getDistanceFrom (end) < 0.01f)
                continue;
            const auto u = (end - start) / start.getDistanceFrom (end);
            // An end moves by 4r − 1.2, from −1.2 up to just under 2.8: r = 0.5 runs 0.8 past the
            // corner, while a small r stops short of it. The stroke seed advances only for sides
            // that are drawn.
            drawInkStroke (g, strokeSeed++, { 2.6f, 1.0f, true, true, 0.5f, false }, start - u * (4 * r1 - 1.2f), end + u * (4 * r2 - 1.2f));
        }
    }
    EXPECT_TRUE (ImageProbes::samePixels (painter.image, expected));
}

TEST (Sigils, TheRingDrawsItsAnglesFromTheWholeSixtyFourBitSeed)
{
    // Seeds whose sum seed × 97 + 1 does and does not overflow 32 bits (the hash of "jouset" among them).
    for (const int seed : { 4711, 2000000000, -2000000000, juce::String ("jouset").hashCode() })
    {
        SCOPED_TRACE (seed);
        SigilPainter painter (seed);
        painter.ring();
        EXPECT_EQ (painter.counter, 1);

        // The widening comes before the multiplication: 2000000000 × 97 + 1 is 194000000001, far
        // beyond an int.
        const auto wide = static_cast<juce::int64> (seed) * 97 + 1;
        juce::Random random (wide ^ 0x5bd1);
        const auto r1 = random.nextFloat(), r2 = random.nextFloat();
        const auto start = r1 * juce::MathConstants<float>::twoPi;
        // The sweep lies between 0.94 and 1.04 turns, so a ring may stay slightly open or overlap
        // itself; r2 = 0.5 gives 0.99 of a turn.
        const auto sweep = (0.94f + r2 * (1.04f - 0.94f)) * juce::MathConstants<float>::twoPi;
        auto expected = ImageProbes::blank (128, 128);
        {
            juce::Graphics g (expected);
            g.setColour (juce::Colours::white);
            // The arc's own seed is only the low 32 bits, unlike the random generator above:
            // 194000000001 becomes 726471681.
            drawInkArc (g, static_cast<int> (static_cast<juce::uint32> (wide)), { 2.6f, 1.0f, true, true, 0.5f, false },
                        juce::Point<float> (22.0f, 22.0f) * painter.scale, 13.1f * painter.scale, start, start + sweep);
        }
        EXPECT_TRUE (ImageProbes::samePixels (painter.image, expected));
    }
}

TEST (Sigils, ACardSigilIsDrawnInItsBoxTinted)
{
    setResourceLookup (&findNoResource);
    const auto sigil = SigilDrawer::makeSigil ("iltarusko");
    auto image = ImageProbes::blank (100, 100);
    {
        juce::Graphics g (image);
        SigilDrawer::drawCardSigil (g, sigil, juce::Colour (0x80ff0000), { 20.0f, 20.0f });
    }
    // The box starts at 20 and is 52 wide, so ink may lie in columns 20 to 71 and nowhere to
    // either side.
    EXPECT_EQ (ImageProbes::maxAlpha (image, { 0, 0, 20, 100 }), 0);
    EXPECT_EQ (ImageProbes::maxAlpha (image, { 72, 0, 28, 100 }), 0);
    EXPECT_GT (ImageProbes::maxAlpha (image, { 20, 20, 52, 52 }), 0);
    // The tint's own alpha is 0x80, and no pixel of the sigil may come out more opaque than that.
    EXPECT_LE (ImageProbes::maxAlpha (image), 0x80);
    setResourceLookup (nullptr);
}
