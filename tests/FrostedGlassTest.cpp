/*
 * Checks the frosted glass pieces from the bottom up: the two box blur passes, the bilinear
 * rescale, the finished frosted image, and the snapshot of what lies beneath a component. The blur
 * is held to exact integer results, the rescale to JUCE's own within a tolerance. The snapshot
 * tests build small component trees in flat colours, so that a pixel's colour tells which
 * component painted it. Bounds are set before a snapshot is taken, since an empty area gives a
 * null image.
 */
#include "ImageProbes.h"
#include "TestSupport.h"

#include "ui/foundation/FrostedGlass.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

namespace
{
    // Fills the given area, or its whole bounds when that area is empty, and counts visibility
    // changes so that a test can see the component being hidden and shown again.
    struct Painted : juce::Component
    {
        explicit Painted (juce::Colour c, juce::Rectangle<int> area = {}) : colour (c), filled (area) {}
        void paint (juce::Graphics& g) override
        {
            g.setColour (colour);
            g.fillRect (filled.isEmpty() ? getLocalBounds() : filled);
        }
        void visibilityChanged() override { ++visibilityChanges; }
        juce::Colour colour;
        juce::Rectangle<int> filled;
        int visibilityChanges = 0;
    };

    // Paints green, a colour no other component here uses, so anything taken from the editor
    // itself would show in a snapshot.
    struct TestEditor : juce::AudioProcessorEditor
    {
        explicit TestEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (300, 200); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::green); }
    };
}

// Each byte of a pixel is averaged by itself, so a fully lit column gives the same number in all
// channels. The mean is cut, not rounded: 255 / 13 is 19.6 and must give 19. Column 20 reaches the
// outputs within six pixels of it, 14 to 26.
TEST (FrostedGlass, TheBlurAveragesThirteenPixelsInEveryPixelFormat)
{
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
    {
        juce::Image image (format, 40, 3, true);
        {
            // The inner block ends this writing access before the read-only one below opens.
            juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < 3; ++y)
                std::memset (data.getPixelPointer (20, y), 255, static_cast<size_t> (data.pixelStride));
            boxBlurHorizontal (data);
        }
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int x = 0; x < 40; ++x)
            for (int b = 0; b < data.pixelStride; ++b)
                ASSERT_EQ (data.getPixelPointer (x, 1)[b], x >= 14 && x <= 26 ? 19 : 0) << format << " " << x;
    }

    // Down the columns likewise, with the edge pixel repeated: a bright top row of 20 rows.
    juce::Image column (juce::Image::SingleChannel, 1, 20, true);
    {
        juce::Image::BitmapData data (column, juce::Image::BitmapData::readWrite);
        *data.getPixelPointer (0, 0) = 130;
        boxBlurVertical (data);
        EXPECT_EQ (*data.getPixelPointer (0, 0), 70); // 7 × 130 / 13
        // The window of row 6 is rows 0 to 12 and holds the bright row once, 130 / 13 = 10. Row 7
        // starts at row 1 and misses it.
        EXPECT_EQ (*data.getPixelPointer (0, 6), 10);
        EXPECT_EQ (*data.getPixelPointer (0, 7), 0);
    }
}

TEST (FrostedGlass, EachPassIsTheMeanOfThirteenNeighboursWithTheEdgesRepeated)
{
    // Against the mean taken directly, on noise, for lines shorter and longer than the taps.
    juce::Random random (17);
    for (auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::SingleChannel })
        for (const auto& [w, h] : { std::pair { 2, 3 }, std::pair { 9, 20 }, std::pair { 31, 17 } })
            for (const bool rows : { true, false })
            {
                juce::Image image (format, w, h, false);
                // The blur works in place, so the noise is kept here too: the expected means need
                // the bytes from before the pass.
                std::vector<std::vector<int>> before (static_cast<size_t> (h));
                juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
                // One assignment writes each byte to the image and to the copy. The image was
                // created without clearing, so the loop has to set all w * pixelStride bytes of a
                // line.
                for (int y = 0; y < h; ++y)
                    for (int b = 0; b < w * data.pixelStride; ++b)
                        before[static_cast<size_t> (y)].push_back (data.getLinePointer (y)[b] = static_cast<juce::uint8> (random.nextInt (256)));

                rows ? boxBlurHorizontal (data) : boxBlurVertical (data);

                // Clamps the coordinates before the byte offset is added, so the edge pixel
                // repeats channel by channel: with 4 bytes a pixel, x = -3 and b = 2 read byte 2
                // of pixel 0. In a row of 2 pixels the window at x = 0 takes pixel 0 seven times
                // and pixel 1 six times.
                const auto at = [&] (int x, int y, int b) {
                    return before[static_cast<size_t> (std::clamp (y, 0, h - 1))][static_cast<size_t> (std::clamp (x, 0, w - 1) * data.pixelStride + b)];
                };
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int b = 0; b < data.pixelStride; ++b)
                        {
                            int sum = 0;
                            for (int i = -6; i <= 6; ++i)
                                sum += rows ? at (x + i, y, b) : at (x, y + i, b);
                            ASSERT_EQ (data.getPixelPointer (x, y)[b], sum / 13) << format << " " << w << "x" << h << " " << rows;
                        }
            }
}

TEST (FrostedGlass, TheBilinearRescaleIsJucesOwnWithinAFewLevels)
{
    juce::Random random (23);
    // Multiplying by 0x10101 puts one grey level into red, green and blue, 0x80 giving 0x808080.
    // Alpha is drawn separately, so the rescale has to blend neighbours of unequal opacity.
    const auto noise = [&random] (int w, int h) {
        juce::Image image (juce::Image::ARGB, w, h, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt (256)) * 0x10101u).withAlpha (static_cast<juce::uint8> (random.nextInt (256))));
        return image;
    };

    // The frosted panels' halves and their way back, the largest window's copy, odd and tiny sizes.
    const struct
    {
        // 1134 to 1814 and 40 to 64 both enlarge by about 1.6, and 5 × 9 to 5 × 4 changes the
        // height alone.
        int w, h, toW, toH;
    } cases[] = { { 1134, 585, 567, 292 }, { 567, 292, 1134, 585 }, { 1134, 680, 567, 340 }, { 567, 340, 1134, 680 }, { 1134, 585, 1814, 936 }, { 7, 5, 3, 2 }, { 3, 2, 7, 5 }, { 1, 1, 5, 3 }, { 40, 30, 64, 48 }, { 5, 9, 5, 4 } };
    for (const auto& c : cases)
    {
        const auto source = noise (c.w, c.h);
        const auto mine = rescaledBilinear (source, c.toW, c.toH);
        const auto juces = source.rescaled (c.toW, c.toH, juce::Graphics::mediumResamplingQuality);
        // The loops below read both images up to toW and toH, so a wrong size has to stop the test
        // here.
        ASSERT_EQ (mine.getBounds(), juces.getBounds());
        int largest = 0;
        std::int64_t total = 0;
        for (int y = 0; y < c.toH; ++y)
            for (int x = 0; x < c.toW; ++x)
                for (int b = 0; b < 4; ++b)
                {
                    // Compares the stored pixels byte by byte, b = 3 taking the top one. The shift
                    // binds tighter than the mask, so each term lies between 0 and 255.
                    const auto d = std::abs (int (rawPixel (mine, x, y).getNativeARGB() >> (8 * b) & 0xff)
                                             - int (rawPixel (juces, x, y).getNativeARGB() >> (8 * b) & 0xff));
                    largest = std::max (largest, d);
                    total += d;
                }
        // A single byte may be off by 4 levels, but the mean below 0.5 rules out a whole image
        // that is one level too light or too dark.
        EXPECT_LE (largest, 4) << c.w << "x" << c.h << " to " << c.toW << "x" << c.toH;
        EXPECT_LT (static_cast<double> (total) / (c.toW * c.toH * 4.0), 0.5) << c.w << "x" << c.toH;
    }
}

TEST (FrostedGlass, FrostedImages)
{
    EXPECT_TRUE (makeFrostedImage ({}).isNull());

    // 3 × 3 becomes one pixel, which neither pass changes, and is scaled back.
    auto even = blank (3, 3);
    even.clear (even.getBounds(), juce::Colour (0xff336699));
    const auto frosted = makeFrostedImage (even);
    ASSERT_EQ (frosted.getBounds(), even.getBounds());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            const auto c = frosted.getPixelAt (x, y);
            EXPECT_NEAR (c.getAlpha(), 0xff, 5);
            EXPECT_NEAR (c.getRed(), 0x33, 2);
            EXPECT_NEAR (c.getGreen(), 0x66, 2);
            EXPECT_NEAR (c.getBlue(), 0x99, 2);
        }
    EXPECT_EQ (even.getPixelAt (1, 1), juce::Colour (0xff336699)); // the source is untouched

    // A strip two pixels wide has to lose about half its opacity or more, and leave some alpha at
    // x = 90, ten pixels outside its left edge.
    auto wide = blank (200, 120);
    wide.clear ({ 100, 0, 2, 120 }, juce::Colours::white);
    const auto soft = makeFrostedImage (wide);
    EXPECT_EQ (soft.getBounds(), wide.getBounds());
    EXPECT_LT (maxAlpha (soft), 128);
    EXPECT_GT (alphaAt (soft, 90, 60), 0);
}

// Each null image has its own cause: no parent at all, a width of 0 under a visible parent, and a
// direct child of the editor.
TEST (FrostedGlass, NothingToSnapshot)
{
    Painted lonely (juce::Colours::blue);
    lonely.setSize (20, 20);
    EXPECT_TRUE (snapshotBehind (lonely).isNull());

    Painted parent (juce::Colours::red), empty (juce::Colours::blue);
    parent.setSize (100, 100);
    parent.addAndMakeVisible (empty);
    empty.setBounds (10, 10, 0, 20);
    EXPECT_TRUE (snapshotBehind (empty).isNull());

    TestSupport::ParameterHost processor;
    TestEditor editor (processor);
    Painted direct (juce::Colours::blue);
    editor.addAndMakeVisible (direct);
    direct.setBounds (10, 10, 50, 50);
    EXPECT_TRUE (snapshotBehind (direct).isNull()); // its own host surface
    editor.removeChildComponent (&direct);
}

TEST (FrostedGlass, SnapshotsTheEditorsChildBeneathWithTheComponentHidden)
{
    TestSupport::ParameterHost processor;
    TestEditor editor (processor);
    // Red covers x 0 to 99 of the holder's 300, so the tip, which starts at x = 90, has red under
    // its first ten columns only.
    Painted holder (juce::Colours::red, { 0, 0, 100, 200 });
    // A fully transparent fill leaves the holder visible through the panel.
    Painted panel (juce::Colours::transparentBlack);
    Painted tip (juce::Colours::blue);
    editor.addAndMakeVisible (holder);
    holder.setBounds (0, 0, 300, 200);
    holder.addAndMakeVisible (panel);
    panel.setBounds (40, 20, 200, 100);
    panel.addAndMakeVisible (tip);
    tip.setBounds (50, 30, 40, 20); // at (90, 50) in the holder: half on red, half beyond it
    Painted patch (juce::Colours::yellow), tipChild (juce::Colours::white);
    // Added after the tip, so it lies in front of it in the z-order; the snapshot takes it in all
    // the same.
    panel.addAndMakeVisible (patch);
    patch.setBounds (70, 30, 10, 20); // under the tip's x 20 … 30
    // Covers the whole tip in white, so a snapshot that hid the tip but not its children would
    // show it.
    tip.addAndMakeVisible (tipChild);
    tipChild.setBounds (0, 0, 40, 20);

    // addAndMakeVisible has already counted one change, so the count starts again here.
    tip.visibilityChanges = 0;
    const auto snapshot = snapshotBehind (tip);
    ASSERT_EQ (snapshot.getBounds(), juce::Rectangle<int> (0, 0, 40, 20));
    EXPECT_EQ (snapshot.getPixelAt (2, 10), juce::Colours::red);
    EXPECT_EQ (snapshot.getPixelAt (25, 10), juce::Colours::yellow); // the holder's children beneath
    EXPECT_EQ (snapshot.getPixelAt (35, 10).getAlpha(), 0);          // the holder's, not the editor's green
    EXPECT_TRUE (tip.isVisible());
    // One change for hiding the tip and one for showing it again.
    EXPECT_EQ (tip.visibilityChanges, 2);

    // A component that is already hidden has to stay so, with no visibility callback on the way.
    tip.setVisible (false);
    tip.visibilityChanges = 0;
    EXPECT_FALSE (snapshotBehind (tip).isNull());
    EXPECT_FALSE (tip.isVisible());
    EXPECT_EQ (tip.visibilityChanges, 0);

    // Without an editor above it the top-level component is the host.
    editor.removeChildComponent (&holder);
    // Shown again so that the check means something: a tip left in the picture would now cover the
    // red pixel.
    tip.setVisible (true);
    EXPECT_EQ (snapshotBehind (tip).getPixelAt (2, 10), juce::Colours::red);
}
