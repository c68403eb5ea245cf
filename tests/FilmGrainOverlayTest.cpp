/*
 * Checks the film grain at three levels: the speck positions, the prepared frame images, and what
 * the component paints as its frames advance. Positions from speckPositions() serve as the
 * reference for the pixels, and known figures pin the positions themselves. Frames can be stepped
 * by a timer or by window frames; the last test follows the handover between the two, which
 * depends on real time passing and therefore polls and sleeps.
 */
#include "ImageProbes.h"

#include "ui/editor/FilmGrainOverlay.h"

#include <gtest/gtest.h>

#include <map>

using namespace ImageProbes;

// The frames come from a 64-bit generator that wraps: the same specks in every run (the figures
// below are the generator's, worked out apart from this code).
TEST (FilmGrain, FramesAreFixedSparseSpecksOfFaintWhite)
{
    FilmGrainOverlay grain;
    struct Known
    {
        int frame;
        juce::Point<int> first, second, last;
    };
    for (const auto& k : { Known { 0, { 0, 109 }, { 40, 142 }, { 134, 243 } }, Known { 7, { 247, 42 }, { 206, 123 }, { 110, 11 } } })
    {
        const auto specks = FilmGrainOverlay::speckPositions (k.frame);
        // 297 counts positions, not lit pixels: two specks may fall on the same pixel.
        ASSERT_EQ (specks.size(), 297u);
        EXPECT_EQ (specks[0], k.first) << k.frame;
        EXPECT_EQ (specks[1], k.second) << k.frame;
        EXPECT_EQ (specks.back(), k.last) << k.frame;
    }

    for (int i = 0; i < FilmGrainOverlay::frameCount; ++i)
    {
        const auto& frame = grain.frames[static_cast<size_t> (i)];
        ASSERT_EQ (frame.getBounds(), juce::Rectangle<int> (0, 0, 256, 256));
        // Counts how many specks fall on each position; its size is the number of distinct pixels
        // that should be lit.
        std::map<std::pair<int, int>, int> specks;
        for (const auto p : FilmGrainOverlay::speckPositions (i))
            ++specks[{ p.x, p.y }];

        int lit = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                if (const auto c = frame.getPixelAt (x, y); c.getAlpha() != 0)
                {
                    ++lit;
                    // A lit pixel without a speck would read as 0 here and fail the check below,
                    // so a stray entry cannot slip into the size compared later.
                    const auto times = specks[{ x, y }];
                    // One speck leaves alpha 7. Two on one pixel blend to 7 + 7 × (1 − 7 / 255),
                    // about 14, so only "more than 7" is asked for. Three on one pixel would fail.
                    ASSERT_TRUE (times == 1 ? c.getAlpha() == 7 : times == 2 && c.getAlpha() > 7) << x << " " << y;
                    ASSERT_EQ (c.withAlpha (juce::uint8 { 0xff }), juce::Colours::white);
                }
        EXPECT_EQ (lit, static_cast<int> (specks.size())) << i;
        EXPECT_LE (lit, 297) << i;
    }

    FilmGrainOverlay again;
    for (size_t i = 0; i < grain.frames.size(); ++i)
        EXPECT_TRUE (samePixels (grain.frames[i], again.frames[i])) << i;
}

TEST (FilmGrain, TicksStepTheFramesAndThePaintTilesTheCurrentOne)
{
    FilmGrainOverlay grain;
    EXPECT_EQ (grain.getTimerInterval(), 83);
    // Both start as true, so the check passes only if the component really turns clicks off and
    // lets them through to what lies beneath.
    bool clicks = true, childClicks = true;
    grain.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);

    for (int n = 1; n <= 17; ++n)
    {
        // Called directly, so the steps do not depend on the real timer. 17 ticks go round the 8
        // frames twice and end on frame 1.
        grain.timerCallback();
        EXPECT_EQ (grain.currentFrame(), n % 8);
    }

    // Frame 1 after 17 ticks, tiled from the origin: the tile repeats every 256 pixels.
    grain.setBounds (0, 0, 600, 300);
    auto image = blank (600, 300);
    {
        juce::Graphics g (image);
        grain.paintEntireComponent (g, false);
    }
    const auto& frame = grain.frames[1];
    for (const auto p : FilmGrainOverlay::speckPositions (1))
    {
        EXPECT_GE (alphaAt (image, p.x, p.y), 7);
        EXPECT_GE (alphaAt (image, p.x + 256, p.y), 7);
        // The image is 300 high, so the second row of tiles shows only its first 44 rows; specks
        // lower than that have no copy there.
        if (p.y + 256 < 300)
        {
            EXPECT_GE (alphaAt (image, p.x + 256, p.y + 256), 7);
        }
    }
    EXPECT_TRUE (samePixels (image.getClippedImage ({ 0, 0, 256, 256 }).createCopy(), frame));

    // Under the window's scale each speck covers its scaled unit square.
    auto scaled = blank (960, 480);
    {
        juce::Graphics g (scaled);
        g.addTransform (juce::AffineTransform::scale (1.6f));
        grain.paintEntireComponent (g, false);
    }
    // Adding 0.5 before scaling aims at the middle of the enlarged speck, where the edges'
    // smoothing matters least.
    for (const auto p : FilmGrainOverlay::speckPositions (1))
        EXPECT_GT (alphaAt (scaled, juce::roundToInt ((static_cast<float> (p.x) + 0.5f) * 1.6f),
                            juce::roundToInt ((static_cast<float> (p.y) + 0.5f) * 1.6f)),
                   0);
    // Even a doubled speck of about 14 stays below 20, so scaling must not pile tiles or specks
    // up.
    EXPECT_LT (maxAlpha (scaled), 20);
}

// On a window the frames take the steps over from the timer; a held grain steps no more, and
// when the editor starts its timer again the next frame takes over again.
TEST (FilmGrain, TheWindowsFramesTakeTheStepsOverUnlessHeld)
{
    FilmGrainOverlay grain;
    ASSERT_TRUE (grain.isTimerRunning());
    grain.onWindowFrame();
    EXPECT_FALSE (grain.isTimerRunning());
    // The first window frame only stops the timer and takes over; it does not step.
    EXPECT_EQ (grain.currentFrame(), 0);

    const auto start = juce::Time::getMillisecondCounter();
    // Window frames come far more often than steps are due, so the loop polls until the second
    // step. It stops at once on 2, which makes the exact check below possible, and gives up after
    // two seconds instead of hanging.
    while (juce::Time::getMillisecondCounter() - start < 2000 && grain.currentFrame() < 2)
    {
        grain.onWindowFrame();
        juce::Thread::sleep (1);
    }
    EXPECT_EQ (grain.currentFrame(), 2);

    grain.paused = true;
    grain.onWindowFrame();
    // Longer than one interval, so a step would be due at the next call if the grain were not
    // held.
    juce::Thread::sleep (FilmGrainOverlay::frameIntervalMs + 5);
    grain.onWindowFrame();
    EXPECT_EQ (grain.currentFrame(), 2);

    grain.paused = false;
    grain.startTimer (FilmGrainOverlay::frameIntervalMs);
    grain.onWindowFrame();
    EXPECT_FALSE (grain.isTimerRunning());
    juce::Thread::sleep (FilmGrainOverlay::frameIntervalMs + 5);
    grain.onWindowFrame();
    // One step from 2 to 3: the time spent on hold is not caught up.
    EXPECT_EQ (grain.currentFrame(), 3);
}
