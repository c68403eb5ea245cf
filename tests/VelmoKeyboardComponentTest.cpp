/*
 * Paints the keyboard into images and reads single pixels back to check its key colours, the fade
 * after a release and the hover tint, and records which areas it asks to repaint. Time stands
 * still unless a test moves clockNow, and tick() stands in for the decay timer, so nothing waits
 * and no message loop is needed. A fade starts only if one paint has seen the key held and a later
 * one sees it released. The paint() calls between the note events are therefore part of the tests,
 * even where the image is dropped.
 */
#include "ComponentProbes.h"

#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/VelmoKeyboardComponent.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ComponentProbes;

namespace
{
    // Shared by the tests and not reset between them, so they may rely only on how far they move
    // it, not on its value.
    juce::uint32 clockNow = 100000;
    juce::uint32 testClock() { return clockNow; }

    constexpr int c4 = 60, d4 = 62, cSharp4 = 61, e4 = 64;

    struct KeyboardTest : ::testing::Test
    {
        // Declared before the keyboard, which is constructed with it, and so also destroyed after
        // it.
        juce::MidiKeyboardState state;
        VelmoKeyboardComponent keyboard { state };

        KeyboardTest()
        {
            setFoundationClock (&testClock);
            keyboard.setBounds (0, 0, 1102, 65);
            keyboard.useEditorSettings();
            keyboard.setVisible (true);
        }
        // Takes the test clock out again, so that it does not stay installed after the test.
        ~KeyboardTest() override { setFoundationClock (nullptr); }

        juce::Image paint() { return TestSupport::paintComponent (keyboard); }

        // A pixel in the lower middle of a white key, clear of its dot, or in the middle of a black key.
        juce::Colour keyPixel (const juce::Image& image, int note, float fromBottom = 20.0f)
        {
            // The component is 65 high, so a white key is read at row 65 - 20 = 45, below the
            // black keys. A black key is read at its centre, and fromBottom has no effect on it.
            const auto r = keyboard.getRectangleForKey (note);
            const auto y = juce::MidiMessage::isMidiNoteBlack (note) ? r.getCentreY() : r.getBottom() - fromBottom;
            return image.getPixelAt (juce::roundToInt (r.getCentreX()), static_cast<int> (y));
        }

        juce::Colour dotPixel (const juce::Image& image, int note)
        {
            const auto r = keyboard.getRectangleForKey (note);
            // The dot is read at row 65 - 7 = 58, 13 rows below the pixel that keyPixel takes by
            // default.
            return image.getPixelAt (static_cast<int> (r.getCentreX()), static_cast<int> (r.getBottom() - 7.0f));
        }

        // Calls the callback directly, which works whether or not the timer is running.
        void tick() { keyboard.decayTimer.timerCallback(); }
    };
}

TEST_F (KeyboardTest, KeysAtRestAndHeldTakeTheirColours)
{
    const auto& colours = VelmoKeyboardComponent::keyColours;
    auto image = paint();
    EXPECT_EQ (keyPixel (image, d4), colours.white);
    EXPECT_EQ (keyPixel (image, cSharp4), colours.black);
    EXPECT_NE (dotPixel (image, c4), colours.white);        // the C dot at rest
    EXPECT_EQ (dotPixel (image, d4), keyPixel (image, d4)); // only Cs carry one
    // The top line over a black key's top shadow, which is near black itself.
    const auto topLine = image.getPixelAt (juce::roundToInt (keyboard.getRectangleForKey (cSharp4).getCentreX()), 0);
    // The line's colour is laid over pure black here, but the shadow beneath it is only nearly
    // black, so each channel may be off by up to 6.
    const auto expected = juce::Colours::black.overlaidWith (VelmoKeyboardComponent::topLineColour);
    EXPECT_NEAR (topLine.getRed(), expected.getRed(), 6);
    EXPECT_NEAR (topLine.getGreen(), expected.getGreen(), 6);
    EXPECT_NEAR (topLine.getBlue(), expected.getBlue(), 6);

    for (auto note : { c4, d4, cSharp4 })
        state.noteOn (1, note, 1.0f);
    image = paint();
    EXPECT_EQ (keyPixel (image, d4), colours.whitePressed);
    EXPECT_EQ (keyPixel (image, cSharp4), colours.blackPressed);
    EXPECT_EQ (dotPixel (image, c4), colours.whitePressed); // no dot while held
    EXPECT_EQ (keyPixel (image, e4), colours.white);
}

TEST_F (KeyboardTest, ReleasedKeysFadeOverEightHundredMillisecondsIndependently)
{
    const auto& colours = VelmoKeyboardComponent::keyColours;
    state.noteOn (1, c4, 1.0f);
    state.noteOn (1, e4, 1.0f);
    // Lets the keyboard see both keys held. Without this paint the releases below would count as
    // taps that never showed, and nothing would fade.
    paint();
    clockNow += 5000; // held for long: still full
    EXPECT_EQ (keyPixel (paint(), e4), colours.whitePressed);
    // A held key needs no timer, however long it is down; the timer runs only while some key is
    // fading.
    EXPECT_FALSE (keyboard.decayTimer.isTimerRunning());

    state.noteOff (1, c4, 0.0f);
    EXPECT_EQ (keyPixel (paint(), c4), colours.whitePressed); // the first paint after release: full
    EXPECT_EQ (keyboard.fade[c4], 1.0f);
    EXPECT_TRUE (keyboard.decayTimer.isTimerRunning());

    // The first key is now 400 of its 800 ms into the fade, 1 - 400 / 800 = 0.5, while the second
    // is only being released and stays at 1.
    clockNow += 400;
    state.noteOff (1, e4, 0.0f);
    tick();
    const auto image = paint();
    EXPECT_FLOAT_EQ (keyboard.fade[c4], 0.5f);
    EXPECT_EQ (keyboard.fade[e4], 1.0f);
    EXPECT_EQ (keyPixel (image, c4), colours.white.interpolatedWith (colours.whitePressed, 0.5f));

    clockNow += 400;
    // The tick alone brings the fades up to date, before any paint: the first key reaches 0 after
    // 800 ms and the second is at 0.5. The timer has to keep running for the second one.
    tick();
    EXPECT_EQ (keyboard.fade[c4], 0.0f);
    EXPECT_FLOAT_EQ (keyboard.fade[e4], 0.5f);
    EXPECT_TRUE (keyboard.decayTimer.isTimerRunning());
    EXPECT_EQ (keyPixel (paint(), c4), colours.white);

    clockNow += 400;
    tick();
    EXPECT_EQ (keyboard.fade[e4], 0.0f);
    // The last fade has ended, and the timer stops with it.
    EXPECT_FALSE (keyboard.decayTimer.isTimerRunning());
}

TEST_F (KeyboardTest, ATapBetweenTwoPaintsNeverShows)
{
    // This paint sees the key at rest and the next one sees it at rest again, so neither has seen
    // it held: no fade starts, and neither does the timer.
    paint();
    state.noteOn (1, d4, 1.0f);
    state.noteOff (1, d4, 0.0f);
    EXPECT_EQ (keyPixel (paint(), d4), VelmoKeyboardComponent::keyColours.white);
    EXPECT_EQ (keyboard.fade[d4], 0.0f);
    EXPECT_FALSE (keyboard.decayTimer.isTimerRunning());
}

TEST_F (KeyboardTest, TheFadeWinsOverTheHoverTint)
{
    const auto& colours = VelmoKeyboardComponent::keyColours;
    // The key drawn alone, with the pointer over it, the way the framework draws it.
    const auto drawHovered = [this] (int note) {
        // A picture of one key without its neighbours, so no black key covers any of it. Pixel
        // (15, 40) is in the middle of its width and 25 rows above its bottom.
        auto image = juce::Image (juce::Image::ARGB, 30, 65, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        keyboard.drawWhiteNote (note, g, { 0.0f, 0.0f, 30.0f, 65.0f }, state.isNoteOn (1, note), true, {}, {});
        return image.getPixelAt (15, 40);
    };
    const auto hovered = drawHovered (d4);
    // The tint's alpha is 0x21, or 33 of 255, so about 13 percent of it is mixed into the white.
    EXPECT_EQ (hovered, colours.white.overlaidWith (juce::Colour (0x21c99e63)));

    state.noteOn (1, d4, 1.0f);
    // Drawn for its effect only: the key has to be seen held before its release can fade.
    drawHovered (d4);
    state.noteOff (1, d4, 0.0f);
    EXPECT_EQ (drawHovered (d4), colours.whitePressed);
    clockNow += 600;
    tick();
    // After 600 of 800 ms a quarter of the pressed colour is left, and no tint is mixed in
    // although the pointer is still over the key. The tint returns only when the fade has reached
    // 0.
    EXPECT_EQ (drawHovered (d4), colours.white.interpolatedWith (colours.whitePressed, 0.25f));
    clockNow += 200;
    tick();
    EXPECT_EQ (drawHovered (d4), hovered);
}

TEST_F (KeyboardTest, TheDecayTickRepaintsOnlyTheFadingKeys)
{
    state.noteOn (1, c4, 1.0f);
    state.noteOn (1, cSharp4, 1.0f);
    paint();
    state.noteOff (1, c4, 0.0f);
    state.noteOff (1, cSharp4, 0.0f);
    paint();

    // Started after the paint that begins both fades, so the record holds only what the tick
    // itself asks for.
    ScopedRepaintRecord record (keyboard);
    clockNow += 100;
    tick();
    EXPECT_FALSE (record.recorder->all);
    // The order counts as well: note 60 comes before note 61. Each area is rounded outwards to
    // whole pixels, so that no edge of a key keeps an old colour.
    EXPECT_EQ (record.recorder->areas,
               (std::vector<juce::Rectangle<int>> { keyboard.getRectangleForKey (c4).getSmallestIntegerContainer(),
                                                    keyboard.getRectangleForKey (cSharp4).getSmallestIntegerContainer() }));
}

// Under the editor's settings the keyboard keeps no timer of its own looking for state changes:
// whoever calls showStateChanges (the editor's status tick) repaints the keys that changed, once.
TEST_F (KeyboardTest, UnderTheEditorTheStatusTickShowsStateChanges)
{
    juce::MidiKeyboardState otherState;
    // Left without useEditorSettings, to show that a keyboard looks for changes itself unless told
    // otherwise.
    VelmoKeyboardComponent plain { otherState };
    EXPECT_TRUE (plain.looksForStateChangesItself());
    EXPECT_FALSE (keyboard.looksForStateChangesItself());

    ScopedRepaintRecord record (keyboard);
    keyboard.showStateChanges();
    EXPECT_FALSE (record.repainted());

    state.noteOn (1, d4, 1.0f);
    keyboard.showStateChanges();
    ASSERT_TRUE (record.repainted());
    const auto key = keyboard.getRectangleForKey (d4).getSmallestIntegerContainer();
    // Either a repaint of the whole component or an area that contains the key will do.
    EXPECT_TRUE (record.recorder->all
                 || std::any_of (record.recorder->areas.begin(), record.recorder->areas.end(), [&] (auto a) { return a.contains (key); }));

    // The change has been shown once; with nothing new in the state, a second call must not
    // repaint.
    record.clear();
    keyboard.showStateChanges();
    EXPECT_FALSE (record.repainted());
    EXPECT_FALSE (keyboard.looksForStateChangesItself());
}
