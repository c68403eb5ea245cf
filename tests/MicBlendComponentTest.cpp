/*
 * Checks how the mic blend picture picks a leading microphone, places its glyphs, draws itself in
 * during a reveal and eases its highlights. Gains go in through a ParameterHost, and results are
 * read from the component or from the alpha of pixels painted into an image. The picture tests
 * share the Blend fixture, which pins the picture frame so that positions can be given as numbers.
 * Reveal progress is published around a single paint and time is a hand-moved counter, so no test
 * waits for a timer. The clock and the resource lookup are set through free functions and handed
 * back with a null by the tests that set them.
 */
#include "ImageProbes.h"
#include "TestSupport.h"

#include "ui/editor/MicBlendComponent.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/RevealProgress.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

// The highlight comes back by reference so that a test can run its timer callback itself; the
// rectangles are copies, to be taken after layout.
struct MicBlendTestAccess
{
    static HoverAnimator& highlight (MicBlendComponent& m, int k) { return m.mics[static_cast<size_t> (k)].highlight; }
    static juce::Rectangle<float> imageRect (const MicBlendComponent& m) { return m.imageRect; }
    static juce::Rectangle<float> pictureRect (const MicBlendComponent& m) { return m.pictureRect; }
};

namespace
{
    // Stands still until a test adds to it, so how far an animation has come depends on the steps
    // taken and not on the machine's speed.
    juce::uint32 clockNow = 1'000'000;
    juce::uint32 testClock() { return clockNow; }

    // The mic blend where the face puts it at the design size, its picture frame fixed.
    struct Blend
    {
        explicit Blend (juce::AudioProcessorValueTreeState& tree) : blend (tree)
        {
            blend.setBounds (origin.x, origin.y, 626, 442);
            // setBounds has already laid the component out without this frame, and assigning the
            // fields starts no layout, so resized() runs again once both are set. In component
            // coordinates the frame begins at (48 - 32, 132 - 111) = (16, 21).
            blend.useFixedPictureArea = true;
            blend.fixedPictureArea = juce::Rectangle<int> (48, 132, 560, 236) - origin;
            blend.resized();
        }

        juce::Image paintAt (float progress, float scale = 1.0f)
        {
            // The publisher lives until the return, so the progress holds for this one paint and
            // every call chooses its own.
            RevealProgress::ScopedPublisher publish (progress);
            return TestSupport::paintComponent (blend, scale);
        }

        // A glyph's box in the component, grown a little.
        juce::Rectangle<int> glyphBox (int k) const
        {
            return juce::Rectangle<int> (40, 40).withCentre (blend.glyphCentre (k).toInt());
        }

        const juce::Point<int> origin { 32, 111 };
        MicBlendComponent blend;
    };
}

TEST (MicBlend, DominantMicrophoneAndBrightness)
{
    struct Case
    {
        float close, over, room;
        bool dimmed;
        int dominant;
        float brightnessOver;
    };
    // The brightness figures fit a fall of 0.038 for each dB below the loudest microphone: 1 - 10
    // * 0.038 = 0.62 and 1 - 1 * 0.038 = 0.962. At 30 dB below, the line would go negative, so the
    // floor of 0.22 holds.
    const Case cases[] = {
        { 0.0f, -10.0f, -10.0f, false, 0, 0.62f },  // the defaults
        { 0.0f, -1.0f, -20.0f, false, -1, 0.962f }, // a lead of 1 dB is no lead
        { -5.0f, -5.0f, -20.0f, false, -1, 1.0f },  // equal loudest
        { 0.0f, -30.0f, -10.0f, false, 0, 0.22f },  // far below: the floor
        { 0.0f, -10.0f, -10.0f, true, -1, 0.22f },  // dimmed
    };
    for (const auto& c : cases)
    {
        TestSupport::ParameterHost host;
        MicBlendComponent blend (host.parameters);
        host.set ("micCloseGain", c.close);
        host.set ("micOverGain", c.over);
        host.set ("micRoomGain", c.room);
        blend.dimmed = c.dimmed;
        // The lead depends on the gains and on the dimmed flag (the first and last cases differ in
        // nothing else), so it is updated after all of them are set.
        blend.updateDominantMic();
        EXPECT_EQ (blend.getDominantMic(), c.dominant) << c.close << " " << c.over << " " << c.room;
        EXPECT_NEAR (blend.brightnessOf (1), c.brightnessOver, 0.002f) << c.close << " " << c.over << " " << c.room;
        // Dimming takes the loudest microphone to the floor as well: close at 0 dB ends no
        // brighter than over at -10 dB.
        if (c.dimmed)
        {
            EXPECT_FLOAT_EQ (blend.brightnessOf (0), 0.22f);
        }
    }
}

TEST (MicBlend, OneMicrophoneParameterIsAlwaysDominant)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // With this parameter alone in the layout, even -40 dB leads, because a microphone without a
    // parameter does not compete. The lead is there straight after construction, with no update
    // call from the test.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("micRoomGain", 1), "room", juce::NormalisableRange<float> (-60.0f, 24.0f, 0.1f), -40.0f));
    TestSupport::ParameterHost host (std::move (layout));
    MicBlendComponent blend (host.parameters);
    EXPECT_EQ (blend.getDominantMic(), 2);
    EXPECT_FLOAT_EQ (blend.brightnessOf (2), 1.0f);
}

TEST (MicBlend, GlyphsSitAroundThePictureFrame)
{
    TestSupport::ParameterHost host;
    Blend b (host.parameters);
    ASSERT_TRUE (b.blend.isSpritePicture());
    EXPECT_EQ (b.blend.getPictureArea(), juce::Rectangle<int> (16, 21, 560, 236));
    // These centres are in the face's coordinates, hence the origin added to each glyph's centre
    // below. The last one, at x 641, lies to the right of the frame, which ends at 48 + 560 = 608.
    const juce::Point<float> expected[] = { { 68.7f, 196.0f }, { 320.2f, 141.9f }, { 641.0f, 233.0f } };
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_TRUE (b.blend.hasGlyph (k));
        const auto centre = b.blend.glyphCentre (k) + b.origin.toFloat();
        EXPECT_NEAR (centre.x, expected[k].x, 0.06f) << k;
        EXPECT_NEAR (centre.y, expected[k].y, 0.06f) << k;
    }

    // A frame too low for glyphs makes none.
    b.blend.fixedPictureArea = { 16, 21, 5, 2 };
    b.blend.resized();
    EXPECT_FALSE (b.blend.hasGlyph (0));
}

TEST (MicBlend, RevealDrawsThePictureAlongItsStrokesThenTheGlyphs)
{
    TestSupport::ParameterHost host;
    Blend b (host.parameters);
    // The frame's rows 21 to 257 shrink to 51 to 227. The overhead glyph's centre is at y 141.9 -
    // 111 = 30.9 and its 40-unit box ends at row 50, so the two areas can be measured apart.
    const auto picture = b.blend.getPictureArea().reduced (0, 30); // below the overhead glyph
    const auto full = b.paintAt (1.0f);
    ASSERT_GT (maxAlpha (full, picture), 100);

    EXPECT_EQ (maxAlpha (b.paintAt (0.03f), picture), 0);
    EXPECT_TRUE (samePixels (b.paintAt (0.85f), full));

    // Halfway, part of the drawing is in and part is not.
    const auto half = b.paintAt (0.5f);
    // Counts pixels that are clearly inked in the finished picture. One that already has its final
    // alpha is shown, one still at 0 is hidden, and one in between counts as neither.
    int shown = 0, hidden = 0;
    for (int y = picture.getY(); y < picture.getBottom(); ++y)
        for (int x = picture.getX(); x < picture.getRight(); ++x)
            if (alphaAt (full, x, y) > 60)
            {
                const auto a = alphaAt (half, x, y);
                shown += a == alphaAt (full, x, y) ? 1 : 0;
                hidden += a == 0 ? 1 : 0;
            }
    EXPECT_GT (shown, 100);
    EXPECT_GT (hidden, 100);

    // The overhead glyph stands above the lid: only it is drawn in its box.
    const auto glyph = b.glyphBox (1);
    // The glyph's fade lies between these progress values: nothing at 0.52, partly in at 0.6 and
    // at full strength by 0.68.
    EXPECT_EQ (maxAlpha (b.paintAt (0.52f), glyph), 0);
    const auto fading = maxAlpha (b.paintAt (0.6f), glyph);
    EXPECT_GT (fading, 0);
    EXPECT_LT (fading, maxAlpha (full, glyph));
    EXPECT_EQ (maxAlpha (b.paintAt (0.68f), glyph), maxAlpha (full, glyph));
}

TEST (MicBlend, RevealMaskFollowsTheFirstStrokeAndIsStable)
{
    TestSupport::ParameterHost host;
    Blend b (host.parameters);
    // The mask is laid out on the cache's pixels, so the cache is built before the mask and its
    // size are read.
    b.blend.preparePictureCache (1.0f);
    const auto mask = b.blend.getRevealMask();
    const auto size = b.blend.getRevealMaskSize();
    ASSERT_EQ (mask.size(), static_cast<size_t> (size.x * size.y));
    const auto& cache = b.blend.getPictureCache();
    // A cell covers 4 cache pixels and the division rounds up, so a last partial cell still
    // counts: a width of 561 would give 141 cells.
    EXPECT_EQ (size.x, (cache.getWidth() + 3) / 4);

    // The lowest inked cell near a point of the frame (fractions of the picture frame).
    const auto image = MicBlendTestAccess::imageRect (b.blend);
    const auto frame = MicBlendTestAccess::pictureRect (b.blend);
    const auto cellNear = [&] (juce::Point<float> f) {
        // Goes from a fraction of the frame to component units, then relative to the image, then
        // to cache pixels. Frame and image are different rectangles, so both offsets are needed.
        const auto x = (f.x * frame.getWidth() + frame.getX() - image.getX()) * static_cast<float> (cache.getWidth()) / image.getWidth();
        const auto y = (f.y * frame.getHeight() + frame.getY() - image.getY()) * static_cast<float> (cache.getHeight()) / image.getHeight();
        const auto gx = static_cast<int> (x / 4.0f);
        const auto gy = static_cast<int> (y / 4.0f);
        // 255 is what remains if no inked cell is found. The search covers 5 by 5 cells, since the
        // ink need not lie exactly under the outline's vertex, and skips cells outside the mask.
        int best = 255;
        for (int cy = gy - 2; cy <= gy + 2; ++cy)
            for (int cx = gx - 2; cx <= gx + 2; ++cx)
                if (juce::isPositiveAndBelow (cx, size.x) && juce::isPositiveAndBelow (cy, size.y))
                    best = std::min (best, static_cast<int> (mask[static_cast<size_t> (cy * size.x + cx)]));
        return best;
    };
    const auto& outline = MicBlendComponent::revealOutline()[0];
    int previous = -1;
    // Vertices are taken in drawing order, so the mask value, which stands for when a cell
    // appears, has to rise from one to the next.
    for (const size_t vertex : { size_t (0), size_t (2), size_t (6), size_t (8) })
    {
        const auto value = cellNear (outline[vertex]);
        EXPECT_LT (value, 255) << vertex;
        EXPECT_GT (value, previous) << vertex;
        previous = value;
    }

    // A second build for the same size gives the same mask.
    Blend again (host.parameters);
    again.blend.preparePictureCache (1.0f);
    EXPECT_EQ (again.blend.getRevealMask(), mask);
}

TEST (MicBlend, HighlightJumpsWhileDraggingAndEasesOnHover)
{
    setFoundationClock (&testClock);
    TestSupport::ParameterHost host;
    Blend b (host.parameters);

    b.blend.setHighlightedMic (1, true);
    EXPECT_FLOAT_EQ (MicBlendTestAccess::highlight (b.blend, 1).value, 1.0f);

    // Without the jump flag the new highlight starts from 0 and moves only as the callbacks run;
    // the old one fades out over the same time.
    b.blend.setHighlightedMic (2, false);
    auto& room = MicBlendTestAccess::highlight (b.blend, 2);
    auto& over = MicBlendTestAccess::highlight (b.blend, 1);
    EXPECT_FLOAT_EQ (room.value, 0.0f);
    clockNow += 60;
    room.timerCallback();
    over.timerCallback();
    // After 60 of the 120 clock steps the value is already past one half and not yet at its end.
    EXPECT_GT (room.value, 0.5f);
    EXPECT_LT (room.value, 1.0f);
    clockNow += 60;
    room.timerCallback();
    over.timerCallback();
    EXPECT_FLOAT_EQ (room.value, 1.0f);
    EXPECT_FLOAT_EQ (over.value, 0.0f);

    b.blend.setHighlightedMic (-1, false);
    clockNow += 120;
    room.timerCallback();
    EXPECT_FLOAT_EQ (room.value, 0.0f);
    EXPECT_EQ (b.blend.getHighlightedMic(), -1);
    // The clock setting would outlast this test, so it is handed back.
    setFoundationClock (nullptr);
}

TEST (MicBlend, WithoutArtworkOnlyTheVectorPianoShowsInTheFrame)
{
    // Set before the component is built, so that no image can be found at any point of its life.
    setResourceLookup (&findNoResource);
    TestSupport::ParameterHost host;
    Blend b (host.parameters);
    EXPECT_FALSE (b.blend.hasPicture());
    EXPECT_FALSE (b.blend.hasGlyph (0));
    b.blend.setHighlightedMic (1, true);
    const auto image = b.paintAt (1.0f);
    EXPECT_GT (maxAlpha (image), 0);
    // The vector piano keeps to the face's frame, clear of the faders under it.
    const auto frame = b.blend.fixedPictureArea;
    EXPECT_EQ (maxAlpha (image, b.blend.getLocalBounds().withTop (frame.getBottom() + 1)), 0);

    // No microphone is drawn, neither glyph nor dot nor ring: the picture is the one drawn at the
    // start of a reveal, before the microphones come in (the vector piano takes no part in it).
    EXPECT_TRUE (samePixels (image, b.paintAt (0.0f)));
    setResourceLookup (nullptr);
}
