/*
 * Paints a StatusBar into an image without a window and reads the pixels back. Each test sets the
 * bar's fields, paints and probes fixed columns and rows, which hold only for the fixture's size
 * of 978 by 30. Colours are compared with a tolerance, since blending and rounding in eight bits
 * move them slightly.
 */
#include "ComponentProbes.h"
#include "ImageProbes.h"

#include "ui/foundation/HousePalette.h"
#include "ui/foundation/StatusBar.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ImageProbes;

namespace
{
    constexpr int editorWidth = 978, barHeight = 30;
    // Only the colour, with no alpha: the load test adds the alpha itself.
    constexpr juce::uint32 inkRgb = 0xe3cfa9;

    const SpriteEntry& noSprite (SpriteId)
    {
        // Static because the caller gets a reference, which must outlive the call.
        static const SpriteEntry none;
        return none;
    }

    const SpriteEntry& syntheticPill (SpriteId)
    {
        static const SpriteEntry pill = [] {
            SpriteEntry e;
            e.image = juce::Image (juce::Image::ARGB, 50, 20, true, juce::SoftwareImageType());
            juce::Graphics (e.image).fillAll (juce::Colours::transparentBlack);
            juce::Graphics g (e.image);
            g.setColour (juce::Colours::white);
            g.fillRect (10, 0, 40, 20);
            // The bounds cover only the inked columns 10 to 49, so the image and its ink have
            // different centres.
            e.bounds = { 10, 0, 40, 20 };
            return e;
        }();
        return pill;
    }

    struct StatusBarTest : ::testing::Test
    {
        StatusBar bar;
        StatusBarTest() { bar.setBounds (0, 0, editorWidth, barHeight); }

        juce::Image paint()
        {
            auto image = blank (bar.getWidth(), bar.getHeight());
            juce::Graphics g (image);
            bar.paint (g);
            return image;
        }

        // The first column from x on in which the row's pixels stop being the colour.
        static int runEnd (const juce::Image& image, int x, int y, juce::Colour colour)
        {
            // Returns x itself when the first pixel already differs, and the image's width when
            // the colour runs to the edge.
            while (x < image.getWidth() && near (image.getPixelAt (x, y), colour))
                ++x;
            return x;
        }

        static bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
        {
            // The 8-bit channels widen to int before the subtraction, so a negative difference is
            // kept and abs works. Alpha must match as well.
            return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
                   && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
        }

        // The colour of the most opaque pixel in the area.
        static juce::Colour strongest (const juce::Image& image, juce::Rectangle<int> area)
        {
            // Starts fully transparent, which is also the answer for an empty area. Among equally
            // opaque pixels the first one found stays.
            juce::Colour best;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                        best = image.getPixelAt (x, y);
            return best;
        }
    };
}

TEST_F (StatusBarTest, MeterBarsSpanMinusSixtyToZeroDecibelsAndTurnRedNearFullScale)
{
    const juce::Colour track (0x21e3cfa9);
    // The track is translucent and the level lies over it, so the expected colours are blends, not
    // the palette's own.
    const auto gold = track.overlaidWith (HousePalette::colourOf (HousePalette::Role::meterLevel));
    const auto red = track.overlaidWith (HousePalette::colourOf (HousePalette::Role::red));
    struct Case
    {
        float level;
        int width;
        juce::Colour colour;
    };
    // The width is the level in decibels mapped from −60 … 0 to 70 pixels and cut down: 0.5 is
    // −6.02 dB, (60 − 6.02) / 60 × 70 = 62.98, so 62. Levels 0.89 and 0.9 both give 68, and only
    // the colour tells them apart. 0.0005 is −66 dB and shows nothing, and so does a NaN.
    for (const auto& c : { Case { 0.0f, 0, track }, Case { 1.0e-4f, 0, track }, Case { 5.0e-4f, 0, track },
                           Case { 0.5f, 62, gold }, Case { 0.89f, 68, gold }, Case { 0.9f, 68, red }, Case { 1.0f, 70, red },
                           Case { std::numeric_limits<float>::quiet_NaN(), 0, track } })
    {
        bar.levelLeft = c.level;
        bar.levelRight = c.level;
        const auto image = paint();
        // Rows 11 to 13 are the left channel's track, 16 to 18 the right one's.
        for (int y : { 11, 12, 13, 16, 17, 18 })
        {
            // At width 0 the colour looked for is the track's, and that runs over all 70 pixels.
            EXPECT_EQ (runEnd (image, 896, y, c.colour) - 896, c.width > 0 ? c.width : 70) << c.level << " row " << y;
            EXPECT_EQ (image.getPixelAt (895, y).getAlpha(), 0) << c.level;
        }
        for (int y : { 10, 14, 15, 19 })
            EXPECT_EQ (maxAlpha (image, { 896, y, 70, 1 }), 0) << c.level << " row " << y;
        // Only a fill that ends inside the track has bare track right after it.
        if (c.width > 0 && c.width < 70)
        {
            EXPECT_TRUE (near (image.getPixelAt (896 + c.width, 12), track)) << c.level;
        }
    }

    bar.levelLeft = 1.0f; // each channel on its own track
    bar.levelRight = 0.0f;
    const auto image = paint();
    EXPECT_TRUE (near (image.getPixelAt (960, 12), red));
    EXPECT_TRUE (near (image.getPixelAt (960, 17), track));
}

TEST_F (StatusBarTest, LoadReadsOneDecimalClampedAndColouredByThreshold)
{
    struct Case
    {
        float load;
        const char* text;
        juce::uint32 rgb;
    };
    // The load times 100 is held between 0 and 999, so 12 reads 999.0 and −1 reads 0.0. Infinity
    // reads 0.0 like a NaN, not the upper limit. The pairs 0.69 and 0.7 pin down where the colour
    // first changes.
    for (const auto& c : { Case { 0.125f, "12.5%", inkRgb }, Case { 0.69f, "69.0%", inkRgb },
                           Case { 0.7f, "70.0%", 0xc08a3e }, Case { 1.0f, "100.0%", 0xb83a2a }, Case { 12.0f, "999.0%", 0xb83a2a },
                           Case { -1.0f, "0.0%", inkRgb },
                           Case { std::numeric_limits<float>::quiet_NaN(), "0.0%", inkRgb },
                           Case { std::numeric_limits<float>::infinity(), "0.0%", inkRgb } })
    {
        bar.cpuLoad = c.load;
        EXPECT_EQ (bar.loadText(), c.text) << c.load;
        // Columns 824 to 887, which end before the meters at 896. The edges of letters are
        // blended, so the most opaque pixel stands for the text's colour.
        const auto colour = strongest (paint(), { editorWidth - 154, 0, 64, barHeight });
        // Ordinary figures are faint, the two warning colours opaque. At alpha 0x47 one step of a
        // premultiplied channel is about 3.6 in the plain colour, hence the wider tolerance of 8.
        const auto alpha = juce::uint32 (c.rgb == inkRgb ? 0x47 : 0xff) << 24;
        EXPECT_TRUE (near (colour, juce::Colour (alpha | c.rgb), 8)) << c.load << " " << colour.toDisplayString (true);
    }
}

TEST_F (StatusBarTest, PillDrawnHalfSizeAboutItsCentreAndLabelRightAlignedWithoutIt)
{
    bar.spriteSource = &syntheticPill; // 40 x 20 of ink with an empty margin of 10 on the left
    auto image = paint();
    // The unlit label is faint (alpha 0x47); the pill is opaque ink.
    const auto pill = [&] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0x80; };
    // The centre is column 798, so the pill covers columns 788 to 807 and rows 10 to 19. Centring
    // the whole image instead of its ink would move the pill 2.5 pixels to the right, and the
    // probe at 789 would miss it.
    const auto pillX = editorWidth - 180;
    EXPECT_TRUE (pill (pillX - 9, 10) && pill (pillX + 9, 19)); // 20 x 10 centred on (W − 180, 15)
    EXPECT_FALSE (pill (pillX - 11, 15) || pill (pillX + 11, 15) || pill (pillX, 9) || pill (pillX, 21));

    // Lights the label for the second half, where the source without a sprite makes the bar write
    // text instead of drawing the pill.
    bar.mpeActive = true;
    const auto ink = [&] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; };

    bar.spriteSource = &noSprite;
    image = paint();
    const auto label = juce::Rectangle<int> (editorWidth - 198, 0, 36, barHeight);
    // Both start beyond the wrong end, so a label that was never drawn fails the first check
    // below.
    int rightmost = -1, leftmost = editorWidth;
    for (int y = 3; y < barHeight; ++y)
        for (int x = label.getX(); x < label.getRight(); ++x)
            if (ink (x, y))
                rightmost = std::max (rightmost, x), leftmost = std::min (leftmost, x);
    EXPECT_GE (rightmost, label.getRight() - 3);
    EXPECT_GT (leftmost, label.getX() + 8); // right-aligned: the label's left part is empty
    EXPECT_EQ (strongest (image, label).getARGB(), 0xffe6d9c8u);
}

TEST_F (StatusBarTest, ChordTextHidesTheTuningAndANarrowBarHasNoRoomForEither)
{
    bar.chordText = "cmaj7";
    EXPECT_EQ (bar.shownStatusText(), "cmaj7");
    const auto withEqual = paint();
    bar.tuningText = "werckmeister iii";
    // Equal pixels although the tuning has changed: while a chord is set, the tuning leaves no
    // trace in the painting.
    EXPECT_TRUE (samePixels (paint(), withEqual));
    bar.chordText = {};
    EXPECT_EQ (bar.shownStatusText(), "werckmeister iii");
    EXPECT_FALSE (samePixels (paint(), withEqual));

    bar.setBounds (0, 0, 200, barHeight);
    // At 200 pixels wide, a long tuning and an empty one must paint alike, which shows that
    // neither is drawn.
    const auto narrow = paint();
    bar.tuningText = {};
    EXPECT_TRUE (samePixels (paint(), narrow));
}

TEST_F (StatusBarTest, IsBufferedAndStartsAsItsWriterExpects)
{
    // JUCE keeps a cached image for a component that is buffered; a null here would mean
    // repainting from scratch each time.
    EXPECT_NE (bar.getCachedComponentImage(), nullptr);
    EXPECT_EQ (bar.tuningText, "equal");
    EXPECT_EQ (bar.cpuShownPermille, -1);
    EXPECT_FALSE (bar.mpeActive);

    // Scripts find the load figure and the meters by name.
    const auto areas = bar.hitAreas();
    // An ASSERT, because the lines below index three entries.
    ASSERT_EQ (areas.size(), 3u);
    EXPECT_EQ (areas[0].name, "text");
    EXPECT_EQ (areas[0].bounds, juce::Rectangle<int> (32, 1, editorWidth - StatusBar::rightBlock, barHeight - 1));
    EXPECT_EQ (areas[1].name, "load");
    // Compared with the bar's own areas, so a script that looks up a name gets the rectangle the
    // bar itself reports.
    EXPECT_EQ (areas[1].bounds, bar.loadArea());
    EXPECT_EQ (areas[2].name, "meters");
    EXPECT_EQ (areas[2].bounds, bar.meterArea());
}
