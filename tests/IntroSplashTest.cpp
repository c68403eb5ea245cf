/*
 * A stepped clock and hand-made timer calls take the splash through its timeline, and its painted
 * pixels are compared with computed colours, with a splash stripped of lettering, or with a
 * reference drawing. The timeline has the photograph fading in, the lettering appearing, then a
 * fade that starts by time or click and ends in one onFinished call. Each test installs its
 * resource lookup first, then the clock, then the splash, so that the splash is built with both in
 * place and destroyed before either goes. Painting reads the clock directly, while the timer
 * callback or a click is what starts the fade.
 */
#include "ImageProbes.h"
#include "SteppedClock.h"
#include "TestSupport.h"

#include "ui/editor/IntroSplash.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/ResourceLookup.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The embedded artwork without the photograph (slow to decode, and the gradients stand in for
    // it at known colours) and, for the letter tests, without the wordmark. Installed before the
    // first draw of the process: sprites are decoded once.
    const char* withoutPhoto (const char* name, int& size)
    {
        // A null pointer with size 0 stands for a missing resource, which sends the splash to its
        // gradients.
        if (juce::String (name) == "introbackground_jpg")
        {
            size = 0;
            return nullptr;
        }
        return BinaryData::getNamedResource (name, size);
    }

    const char* withoutPhotoOrWordmark (const char* name, int& size)
    {
        if (juce::String (name) == spriteResourceName (21))
        {
            size = 0;
            return nullptr;
        }
        return withoutPhoto (name, size);
    }

    // Holds the lookup for one test: the destructor takes it out again, also when an ASSERT leaves
    // the test early.
    struct Lookup
    {
        explicit Lookup (ResourceLookup lookup) { setResourceLookup (lookup); }
        ~Lookup() { setResourceLookup (nullptr); }
    };

    // A splash of the given size and the same splash without any lettering, started at one instant.
    struct SplashPair
    {
        // Both splashes are constructed without a clock step between them, so their animations
        // agree at any instant. Whatever they share cancels out in ink(), and only the cleared
        // images remain as a difference.
        SplashPair (int w, int h)
        {
            splash.setBounds (0, 0, w, h);
            bare.setBounds (0, 0, w, h);
            bare.wordmark = {};
            for (auto& letter : bare.letters)
                letter = {};
            bare.byline = {};
        }

        // How much the lettering changes each pixel: the largest colour difference of the two pictures.
        juce::Image ink (float scale)
        {
            const auto with = TestSupport::paintComponent (splash, scale);
            const auto without = TestSupport::paintComponent (bare, scale);
            juce::Image out (juce::Image::SingleChannel, with.getWidth(), with.getHeight(), true);
            for (int y = 0; y < with.getHeight(); ++y)
                for (int x = 0; x < with.getWidth(); ++x)
                {
                    const auto a = with.getPixelAt (x, y), b = without.getPixelAt (x, y);
                    // The channels are bytes, but the subtraction is done in int, so a darker
                    // pixel gives a negative number for abs and does not wrap.
                    const auto d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                               std::abs (a.getBlue() - b.getBlue()) });
                    // A single-channel image stores alpha alone, so the difference goes there and
                    // inkIn reads it back from there.
                    out.setPixelAt (x, y, juce::Colour::fromRGBA (255, 255, 255, static_cast<juce::uint8> (d)));
                }
            return out;
        }

        IntroSplash splash, bare;
    };

    // Gives the strongest ink in the area, not a sum, so one faint pixel is enough to fail a test
    // for 0. The area is clipped to the image first, and an empty one gives 0.
    int inkIn (const juce::Image& ink, juce::Rectangle<int> area)
    {
        area = area.getIntersection (ink.getBounds());
        int most = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = std::max (most, static_cast<int> (ink.getPixelAt (x, y).getAlpha()));
        return most;
    }
}

//==============================================================================
TEST (IntroSplash, FadesOutAfterItsTimeAndFinishesOnce)
{
    Lookup lookup (&withoutPhoto);
    SteppedClock clock;
    IntroSplash splash;
    int finished = 0;
    splash.onFinished = [&finished] { ++finished; };
    EXPECT_TRUE (splash.isTimerRunning());
    EXPECT_FALSE (splash.isOpaque());

    // The fade starts at the first tick past 3399 ms, across the clock's wrap.
    clock.advance (3399);
    splash.timerCallback();
    EXPECT_FALSE (splash.fading);
    clock.advance (1);
    splash.timerCallback();
    ASSERT_TRUE (splash.fading);
    EXPECT_EQ (splash.fadeStartMs, clock.instant());

    // The fade lasts 1400 ms: one millisecond earlier the splash must still be running.
    clock.advance (1399);
    splash.timerCallback();
    EXPECT_EQ (finished, 0);
    clock.advance (1);
    splash.timerCallback();
    EXPECT_EQ (finished, 1);
    EXPECT_FALSE (splash.isTimerRunning());
    EXPECT_TRUE (splash.hasFinished());

    // A tick that arrives after the end must not report a second time.
    clock.advance (100);
    splash.timerCallback();
    EXPECT_EQ (finished, 1);
}

TEST (IntroSplash, TheFirstClickStartsTheFadeAndLaterOnesChangeNothing)
{
    Lookup lookup (&withoutPhoto);
    SteppedClock clock;
    IntroSplash splash;
    splash.setBounds (0, 0, 400, 300);
    int finished = 0;
    splash.onFinished = [&finished] { ++finished; };

    // The start values are the opposite of what is expected, so a call that leaves them untouched
    // fails.
    bool clicks = false, childClicks = true;
    splash.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_TRUE (clicks);
    EXPECT_FALSE (childClicks);

    // Far ahead of the 3400 ms at which the fade would start by itself, so only the click can have
    // started it.
    clock.advance (500);
    splash.mouseDown (TestSupport::mouseEvent (splash, { 200.0f, 150.0f }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_TRUE (splash.fading);
    const auto fadeStart = splash.fadeStartMs;
    EXPECT_EQ (fadeStart, clock.instant());

    // The second click uses another button and place. Had it restarted the fade, the end would
    // come at 1700 ms after the first click; the steps below (300 + 1099 + 1) expect it at 1400.
    clock.advance (300);
    splash.mouseDown (TestSupport::mouseEvent (splash, { 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (splash.fadeStartMs, fadeStart);

    clock.advance (1099);
    splash.timerCallback();
    EXPECT_EQ (finished, 0);
    clock.advance (1);
    splash.timerCallback();
    EXPECT_EQ (finished, 1);
}

TEST (IntroSplash, ThePhotographFadesInOverTheGroundAndTheCardFadesOut)
{
    Lookup lookup (&withoutPhoto);
    SteppedClock clock;
    IntroSplash splash;
    splash.setBounds (0, 0, 400, 300);

    // In the middle the stand-in gradient is half warm, half cool, and no corner darkening.
    const auto centre = [&splash] {
        return TestSupport::paintComponent (splash).getPixelAt (200, 150);
    };
    const auto ground = HousePalette::colourOf (HousePalette::Role::splashGround);
    const auto warm = HousePalette::colourOf (HousePalette::Role::splashWarm);
    const auto cool = HousePalette::colourOf (HousePalette::Role::splashCool);
    // The photo argument is the photograph's share over the ground: 0 gives the ground, 1 the
    // gradient's middle colour. Three levels of tolerance absorb rounding in the gradient and the
    // blend.
    const auto expectMix = [&] (juce::Colour c, float photo) {
        const auto mid = warm.interpolatedWith (cool, 0.5f);
        const auto mix = [photo] (int g, int p) { return (1.0f - photo) * static_cast<float> (g) + photo * static_cast<float> (p); };
        EXPECT_NEAR (c.getRed(), mix (ground.getRed(), mid.getRed()), 3.0f);
        EXPECT_NEAR (c.getGreen(), mix (ground.getGreen(), mid.getGreen()), 3.0f);
        EXPECT_NEAR (c.getBlue(), mix (ground.getBlue(), mid.getBlue()), 3.0f);
    };

    expectMix (centre(), 0.0f); // at the start: the ground alone
    EXPECT_EQ (centre().getAlpha(), 255);
    clock.advance (450);
    expectMix (centre(), 0.875f); // 1 − (1 − 0.5)³

    // Halfway through the fade the card is at half: the ground and the photograph over it each at
    // half, together three quarters opaque.
    clock.advance (2950);
    // The clock now stands at 450 + 2950 = 3400 ms, the first instant at which a tick starts the
    // fade.
    splash.timerCallback();
    ASSERT_TRUE (splash.fading);
    clock.advance (700);
    // Two layers of half opacity leave 1 − 0.5 × 0.5 = 0.75, and 0.75 × 255 is about 191.
    EXPECT_NEAR (centre().getAlpha(), 191, 2);
    clock.advance (700);
    // No tick has run since the fade began, so the card vanishes by the clock alone and does not
    // wait for the timer to finish it.
    EXPECT_EQ (centre().getAlpha(), 0);
}

TEST (IntroSplash, WithoutTheWordmarkTheLettersAppearOneEvery110MsInTheirSlots)
{
    Lookup lookup (&withoutPhotoOrWordmark);
    SteppedClock clock;
    SplashPair pair (600, 400);
    ASSERT_TRUE (pair.splash.wordmark.image.isNull());

    // The slots from the table, the word centred; the letters' rows around the baseline.
    const auto x0 = 300.0f - 81.25f;
    // The baseline is cut to a whole pixel: 216.875 becomes 216.
    const auto base = std::trunc (200.0f + 16.875f);
    // The area in which letter i is looked for: its slot less 3 pixels on both sides, so that a
    // neighbour's soft edge does not count, and rows 136 to 225, from 80 above the baseline to 10
    // below.
    const auto band = [&] (int i) {
        const auto left = juce::roundToInt (x0 + IntroSplash::splashLetterX[i]) + 3;
        const auto right = juce::roundToInt (x0 + IntroSplash::splashLetterX[i + 1]) - 3;
        return juce::Rectangle<int> (left, static_cast<int> (base) - 80, right - left, 90);
    };

    clock.advance (700);
    EXPECT_EQ (inkIn (pair.ink (1.0f), pair.ink (1.0f).getBounds()), 0);
    for (int shown = 1; shown <= IntroSplash::letterCount; ++shown)
    {
        SCOPED_TRACE (shown);
        // The first letter must show by 740 ms, the next by 850, and so on. Each picture also
        // proves that the later letters are still absent, so a letter that comes too early fails
        // as well.
        clock.advance (shown == 1 ? 40 : 110);
        const auto ink = pair.ink (1.0f);
        for (int i = 0; i < IntroSplash::letterCount; ++i)
            if (i < shown)
                EXPECT_GT (inkIn (ink, band (i)), 4) << i;
            else
                EXPECT_EQ (inkIn (ink, band (i)), 0) << i;
    }

    // Risen, each letter's ink starts at its slot's left edge (the sheets start their ink 160 px in).
    clock.advance (2000);
    const auto ink = pair.ink (1.0f);
    for (int i = 0; i < IntroSplash::letterCount; ++i)
    {
        // Puts back the 3 pixels that band() took off, since here the slot's very edge matters.
        const auto slot = band (i).expanded (3, 0);
        int firstColumn = -1;
        // The search begins one column outside the slot to notice ink that starts too far left.
        // The threshold of 60 skips the faint edge of a stroke, and if no column passes, −1
        // remains and fails the check.
        for (int x = slot.getX() - 1; x < slot.getRight() && firstColumn < 0; ++x)
            if (inkIn (ink, { x, slot.getY(), 1, slot.getHeight() }) > 60)
                firstColumn = x;
        EXPECT_NEAR (firstColumn, x0 + IntroSplash::splashLetterX[i], 1.5f) << i;
    }
}

TEST (IntroSplash, TheBylineKeepsItsThinStrokesAtOneToOne)
{
    Lookup lookup (&withoutPhotoOrWordmark);
    SteppedClock clock;
    SplashPair pair (400, 300);
    pair.bare.letters = pair.splash.letters; // only the by-line differs
    clock.advance (2700);

    // The by-line's area: (W/2 − 36.4375, H/2 + 26.625), an eighth of 583 × 274.
    const juce::Rectangle<int> crop (160, 174, 80, 40);
    // The by-line covers x 163.6 to 236.4 and y 176.6 to 210.9, so the crop leaves about three
    // pixels around it.
    const auto one = pair.ink (1.0f).getClippedImage (crop);
    // The reference is the same area painted at twice the size and averaged down: it shows how
    // strong the strokes should be when no detail is lost to a coarse resampling.
    const auto two = downscaleByAveraging (pair.ink (2.0f).getClippedImage (crop * 2), crop.getWidth(), crop.getHeight());

    double squares = 0.0;
    for (int y = 0; y < crop.getHeight(); ++y)
        for (int x = 0; x < crop.getWidth(); ++x)
        {
            const auto d = one.getPixelAt (x, y).getAlpha() - two.getPixelAt (x, y).getAlpha();
            squares += d * d;
        }
    // The root mean square over all 3200 pixels, on the 0 to 255 scale of the ink.
    const auto rmse = std::sqrt (squares / (crop.getWidth() * crop.getHeight()));
    EXPECT_LT (rmse, 14.0) << rmse;

    // Each glyph (a run of inked columns at 2×) has ink at 1× too, at least half as strong.
    int glyphs = 0;
    // The step is in the body: a blank column moves on by one, a glyph moves x to its end. The end
    // is always past x, because the column at x has already passed the same threshold.
    for (int x = 0; x < crop.getWidth();)
    {
        // The strongest ink in the columns from `from` up to but not including `to`, over the
        // crop's full height.
        const auto column = [&] (const juce::Image& im, int from, int to) { return inkIn (im, { from, 0, to - from, crop.getHeight() }); };
        if (column (two, x, x + 1) < 20)
        {
            ++x;
            continue;
        }
        auto end = x;
        while (end < crop.getWidth() && column (two, end, end + 1) >= 20)
            ++end;
        ++glyphs;
        // Catches a thin stem that falls between samples at 1× and nearly disappears, which the
        // average error above could hide.
        EXPECT_GE (column (one, x, end), column (two, x, end) / 2) << "columns " << x << " to " << end;
        x = end;
    }
    EXPECT_GE (glyphs, 8); // "by tollvane": its glyphs, some touching
}

TEST (IntroSplash, TheWordmarkIsAHundredPixelsHighInTheLargestWindow)
{
    Lookup lookup (&withoutPhoto);
    SteppedClock clock;
    SplashPair pair (1814, 1088);
    ASSERT_TRUE (pair.splash.wordmark.image.isValid());
    clock.advance (2600); // risen and without glow

    // Painting also fills wordmarkCache, which the last check reads, so this must come before it.
    const auto ink = pair.ink (1.0f);
    int top = -1, bottom = -1;
    // Rows are searched across the whole picture, so lettering drawn anywhere above or below the
    // wordmark would stretch the span and fail the height. Differences up to 3 are taken for
    // rounding.
    for (int y = 0; y < ink.getHeight(); ++y)
        if (inkIn (ink, { 0, y, ink.getWidth(), 1 }) > 3)
        {
            if (top < 0)
                top = y;
            bottom = y;
        }
    EXPECT_NEAR (bottom - top + 1, 100, 2);
    // Centred 8 above the middle.
    EXPECT_NEAR ((top + bottom + 1) / 2.0f, 1088 / 2.0f - 8.0f, 2.0f);
    // The cache holds the entire image, margins included, scaled so that the bounds inside it
    // become 100 high. An image 600 high with bounds of 400, for instance, gives a cache of 150.
    EXPECT_EQ (pair.splash.wordmarkCache.getHeight(),
               juce::roundToInt (pair.splash.wordmark.image.getHeight() * 100.0f / pair.splash.wordmark.bounds.getHeight()));
}

TEST (IntroSplash, HalfwayThroughTheFadeTheCardLooksAsDrawnThroughTheZoom)
{
    Lookup lookup (&withoutPhoto);
    constexpr int w = 300, h = 200;
    // A photograph wider than the window, of fine detail in every channel: any misplaced sample shows.
    juce::Image photograph (juce::Image::RGB, 500, 300, false, juce::SoftwareImageType());
    juce::Random random (5);
    // Red is noise from a fixed seed, so every run sees the same picture. Green rises with x to
    // 249, and blue follows y and wraps to 0 at row 256.
    for (int y = 0; y < photograph.getHeight(); ++y)
        for (int x = 0; x < photograph.getWidth(); ++x)
            photograph.setPixelAt (x, y, juce::Colour (static_cast<juce::uint8> (random.nextInt (256)), static_cast<juce::uint8> (x / 2), static_cast<juce::uint8> (y)));

    for (const auto scale : { 1.0f, 2.0f })
    {
        // A new clock and splash for each scale, so that both run the same timeline from the start
        // and no cache carries over.
        SteppedClock clock;
        IntroSplash splash;
        splash.setBounds (0, 0, w, h);
        splash.background = photograph;
        // Leaves the wordmark as the lettering to compare, as the reference below draws no
        // separate letters.
        for (auto& letter : splash.letters)
            letter = {};
        ASSERT_TRUE (splash.wordmark.image.isValid());

        clock.advance (3400);
        splash.timerCallback();
        ASSERT_TRUE (splash.fading);
        clock.advance (700); // e = 0.5: the card at half and 102 %, the wordmark risen
        // Must precede the reference, which borrows the wordmarkCache that this painting fills.
        const auto card = TestSupport::paintComponent (splash, scale);

        // The same layers drawn by the renderer through the zoom: the ground, the photograph's copy
        // covering the window, the wordmark's cache filled with the light.
        auto expected = ImageProbes::blank (card.getWidth(), card.getHeight());
        {
            // The inner scope ends the drawing context before the pixels are read.
            juce::Graphics g (expected);
            g.addTransform (juce::AffineTransform::scale (scale));
            // Added after the display scale, so the zoom works in window units about the centre:
            // the corner (0, 0) moves to (−3, −2), which is (−6, −4) in pixels at scale 2.
            g.addTransform (juce::AffineTransform::scale (1.02f, 1.02f, w / 2.0f, h / 2.0f));
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setColour (HousePalette::colourOf (HousePalette::Role::splashGround).withAlpha (0.5f));
            g.fillRect (0, 0, w, h);

            // The photograph fills the height and overhangs the sides: 200 × 500 / 300 = 333.3
            // wide for a window of 300.
            const auto coverW = static_cast<float> (h) * 500.0f / 300.0f;
            const auto copy = downscaleByHalving (photograph, juce::roundToInt (coverW * scale), h * juce::roundToInt (scale));
            // The left edge is rounded in device pixels and then turned back into window units:
            // −16.67 becomes −17 at scale 1 and −16.5 at scale 2. Unrounded, the copy would be
            // resampled between pixels.
            const auto left = std::round ((static_cast<float> (w) - coverW) / 2.0f * scale) / scale;
            g.setOpacity (0.5f);
            g.drawImageTransformed (copy, juce::AffineTransform::scale (1.0f / scale).translated (left, 0.0f));

            const auto& wordmark = splash.wordmark;
            const auto k = IntroSplash::wordmarkHeight / static_cast<float> (wordmark.bounds.getHeight());
            // Places the image's origin so that the centre of its bounds, not of the whole image,
            // lands at (150, 92).
            const auto topLeft = juce::Point<float> (w / 2.0f, h / 2.0f - 8.0f) - wordmark.bounds.toFloat().getCentre() * k;
            const auto light = HousePalette::colourOf (HousePalette::Role::light);
            // The alpha is built in whole numbers, because rounding elsewhere could shift it by a
            // level: 0.92 × 0.5 × 255 rounds to 117, which is then scaled by the light's own
            // alpha.
            g.setColour (light.withAlpha (static_cast<juce::uint8> (light.getAlpha() * juce::roundToInt (0.92f * 0.5f * 255.0f) / 255)));
            // The final true makes the cache a mask: its alpha is filled with the colour set above
            // and its own colours are ignored.
            g.drawImageTransformed (splash.wordmarkCache,
                                    juce::AffineTransform::scale (1.0f / scale).translated (std::floor (topLeft.x), std::floor (topLeft.y)), true);
        }

        int most = 0;
        for (int y = 0; y < card.getHeight(); ++y)
            for (int x = 0; x < card.getWidth(); ++x)
            {
                const auto a = ImageProbes::rawPixel (card, x, y), b = ImageProbes::rawPixel (expected, x, y);
                // Keeps the worst channel of the worst pixel, alpha included, so a single
                // misplaced sample is not averaged away.
                most = std::max ({ most, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                   std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
            }
        EXPECT_LE (most, 2) << "at scale " << scale;
    }
}
