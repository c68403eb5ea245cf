/*
 * Drives a FillSlider by calling its mouse, key and paint handlers directly, then reads back
 * parameter values, undo steps, readout calls or painted pixels. Each test declares the parameter
 * host before the slider, so the slider goes first and never outlives its parameters. Undo tests
 * call copyState() after an action, because that flushes the parameter values into the state tree
 * the undo manager watches. The drawing tests swap the global resource lookup, either for one that
 * finds nothing or for one that serves a synthetic box, so the expected pixels depend on no real
 * artwork.
 */
#include "ImageProbes.h"
#include "TestSupport.h"

#include "ui/foundation/FillSlider.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/RevealProgress.h"
#include "ui/foundation/SpriteCache.h"

#include <gtest/gtest.h>

using namespace ImageProbes;

struct FillSliderTestAccess
{
    static HoverAnimator& hover (FillSlider& s) { return s.hover; }
    // Returned by reference so that a drawing test can switch the dragging look on without a
    // press, which would also move the value.
    static bool& dragging (FillSlider& s) { return s.dragging; }
    static int valueTextWidth (const FillSlider& s) { return s.valueTextWidth; }
    static const juce::String& label (const FillSlider& s) { return s.label; }
    static juce::Rectangle<float> modeArea (const FillSlider& s) { return s.modeArea; }
    static juce::Rectangle<int> valueArea (const FillSlider& s) { return s.valueArea; }
};

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto leftShift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    struct Slider
    {
        Slider (juce::AudioProcessorValueTreeState& state, const char* id, const char* onId = "", const char* modeId = "",
                int w = 200, int h = 20)
            : slider (state, id, "Delay Time", onId, modeId)
        {
            slider.setBounds (0, 0, w, h);
        }

        // The y of 10 is the middle of the default height of 20. With the default width of 200, x
        // = 50 stands for a value of 0.25 on a 0 to 1 parameter.
        juce::MouseEvent at (float x, juce::ModifierKeys mods = left, int clicks = 1)
        {
            return TestSupport::mouseEvent (slider, { x, 10.0f }, mods, clicks);
        }
        void click (float x, int clicks = 1)
        {
            slider.mouseDown (at (x, left, clicks));
            slider.mouseUp (at (x, left, clicks));
        }

        FillSlider slider;
    };

    // Holds the empty lookup for a scope. The destructor puts the default back even when a failed
    // ASSERT leaves the test early, so later tests are not affected.
    struct NoArt
    {
        NoArt() { setResourceLookup (&findNoResource); }
        ~NoArt() { setResourceLookup (nullptr); }
    };
}

TEST (FillSliderDot, MuteStoresTheLevelAndRestoresIt)
{
    {
        // The inner scope matters: its host takes the stored premute_plain with it, and the second
        // half starts with a state that holds no level to restore.
        TestSupport::ParameterHost host (TestSupport::fixtureLayout());
        Slider s (host.parameters, "plain");
        host.set ("plain", 0.7f);
        s.click (10.0f);
        EXPECT_FLOAT_EQ (host.value ("plain"), 0.0f);
        EXPECT_FLOAT_EQ (static_cast<float> (host.parameters.state.getProperty ("premute_plain")), 0.7f);
        s.click (10.0f);
        EXPECT_FLOAT_EQ (host.value ("plain"), 0.7f);
    }
    // After a restart nothing is stored: the default, or 0.5 when the default is 0.
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider plain (host.parameters, "plain");
    Slider time (host.parameters, "time");
    host.set ("plain", 0.0f);
    host.set ("time", 0.0f);
    plain.click (10.0f);
    time.click (10.0f);
    EXPECT_FLOAT_EQ (host.value ("plain"), 0.5f);
    // 1.0 cannot come from the 0.5 fallback, so this slider shows the path that takes the
    // parameter's default.
    EXPECT_FLOAT_EQ (host.value ("time"), 1.0f);
}

TEST (FillSliderDot, OnSwitchTogglesWithoutTouchingTheLevelAndAlwaysOnIgnoresIt)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "gain", "on");
    host.set ("gain", -3.0f);
    s.click (10.0f);
    EXPECT_FLOAT_EQ (host.value ("on"), 0.0f);
    EXPECT_FALSE (s.slider.isLit());
    s.click (10.0f);
    EXPECT_FLOAT_EQ (host.value ("on"), 1.0f);
    // A mute would have moved the level as well; with an on-switch only the switch changes.
    EXPECT_NEAR (host.value ("gain"), -3.0f, 1e-4f);

    // Always on, whether or not the owner also asked for no dot: the dot's place takes presses
    // and does nothing, and no dot is drawn.
    NoArt noArt;
    for (const auto showsDot : { true, false })
    {
        SCOPED_TRACE (showsDot);
        Slider always (host.parameters, "plain");
        always.slider.alwaysOn = true;
        always.slider.showsDot = showsDot;
        // alwaysOn and showsDot are plain fields that lay nothing out when set, so the layout is
        // run again by hand.
        always.slider.resized();
        host.set ("plain", 0.3f);
        always.slider.mouseDown (always.at (10.0f));
        EXPECT_FALSE (FillSliderTestAccess::dragging (always.slider));
        always.slider.mouseUp (always.at (10.0f));
        // Had the press been taken as a jump, x = 10 of 200 would have given 0.05 instead of 0.3.
        // The missing premute property below rules out a mute too.
        EXPECT_FLOAT_EQ (host.value ("plain"), 0.3f);
        EXPECT_FALSE (host.parameters.state.hasProperty ("premute_plain"));
        host.set ("plain", 0.0f); // no wash over the dot's place
        EXPECT_EQ (maxAlpha (TestSupport::paintComponent (always.slider), { 7, 6, 8, 8 }), 0);
    }
    // The counter-check: an ordinary slider at the same value of 0 does paint in this 8 by 8
    // square, so the zero above means that the dot is absent and not that the probe looks in the
    // wrong place.
    Slider dotted (host.parameters, "plain");
    EXPECT_GT (maxAlpha (TestSupport::paintComponent (dotted.slider), { 7, 6, 8, 8 }), 0);
}

TEST (FillSliderMode, DotsCycleOneUndoStepEach)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "plain", "", "mode");
    host.set ("mode", 0.0f);
    // Flushes the starting mode into the state before the first click, so that it does not become
    // part of that click's undo step.
    host.parameters.copyState();
    // The same x is used for each click, so the mode advances by cycling and not by which dot lies
    // under the pointer.
    const auto modeX = FillSliderTestAccess::modeArea (s.slider).getCentreX();

    for (const auto expected : { 1.0f, 2.0f, 0.0f })
    {
        s.slider.mouseDown (s.at (modeX));
        s.slider.mouseUp (s.at (modeX));
        host.parameters.copyState();
        EXPECT_FLOAT_EQ (host.value ("mode"), expected);
    }
    // Three clicks went 0, 1, 2, 0; undoing walks back through 2 and 1 to 0. If two clicks had
    // shared a step, one of these values would be skipped.
    for (const auto expected : { 2.0f, 1.0f, 0.0f })
    {
        host.undoManager.undo();
        EXPECT_FLOAT_EQ (host.value ("mode"), expected);
    }
}

TEST (FillSliderPointer, ClickJumpsAndDoubleClickRestoresAndOpensTheEditor)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "plain");
    host.set ("plain", 0.6f);

    s.click (50.0f);
    EXPECT_FLOAT_EQ (host.value ("plain"), 0.25f);

    // The framework's order: the second press and release, then the double-click.
    s.click (50.0f, 2);
    s.slider.mouseDoubleClick (s.at (50.0f, left, 2));
    // 0.6 is the value from before the first click. That click had already jumped to 0.25, so the
    // slider has to remember what it replaced until the double-click arrives.
    EXPECT_FLOAT_EQ (host.value ("plain"), 0.6f);
    EXPECT_TRUE (s.slider.isValueEditorOpen());
}

TEST (FillSliderPointer, ShiftReanchorsTheDrag)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    // At 400 pixels wide the plain drag gives 100 / 400 = 0.25. Without the new anchor, x = 120
    // would read as 0.30 on the next line but one.
    Slider s (host.parameters, "plain", "", "", 400);

    s.slider.mouseDown (s.at (100.0f));
    EXPECT_FLOAT_EQ (host.value ("plain"), 0.25f);
    s.slider.mouseDrag (s.at (120.0f, leftShift)); // enters fine mode at 120: nothing moves
    EXPECT_FLOAT_EQ (host.value ("plain"), 0.25f);
    s.slider.mouseDrag (s.at (290.0f, leftShift)); // 170 pixels later: +0.1
    EXPECT_NEAR (host.value ("plain"), 0.35f, 1e-6f);
    s.slider.mouseDrag (s.at (300.0f, left)); // shift released: back to the pointer
    // 300 / 400 = 0.75. Carrying on from the fine value of 0.35 would have given about 0.375 for
    // the last 10 pixels.
    EXPECT_FLOAT_EQ (host.value ("plain"), 0.75f);
    s.slider.mouseUp (s.at (300.0f));
}

TEST (FillSliderKeys, KeysAndWheelAreOneUndoStepEachAndDoNothingWhileDragging)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "plain");
    host.set ("plain", 0.5f);
    host.parameters.copyState();
    // Comes after the flush, so the change to 0.5 is already recorded and is dropped here; the two
    // undos below then meet only the key and the wheel.
    host.undoManager.clearUndoHistory();

    EXPECT_TRUE (s.slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    host.parameters.copyState();
    s.slider.mouseWheelMove (s.at (10.0f, {}), TestSupport::wheel (-0.5f));
    host.parameters.copyState();
    // The key adds 0.02 and the half wheel step back takes 0.01: 0.5, 0.52, 0.51.
    EXPECT_NEAR (host.value ("plain"), 0.51f, 1e-6f);

    host.undoManager.undo();
    EXPECT_NEAR (host.value ("plain"), 0.52f, 1e-6f);
    host.undoManager.undo();
    EXPECT_NEAR (host.value ("plain"), 0.5f, 1e-6f);

    s.slider.mouseDown (s.at (100.0f));
    const auto dragged = host.value ("plain");
    // False tells the caller that the key was not used. A key or wheel step during a drag would
    // fight with the pointer over the value.
    EXPECT_FALSE (s.slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    s.slider.mouseWheelMove (s.at (100.0f, left), TestSupport::wheel (1.0f));
    EXPECT_FLOAT_EQ (host.value ("plain"), dragged);
    s.slider.mouseUp (s.at (100.0f));
}

TEST (FillSliderText, LabelValueWidthAndTypedValues)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "gain");
    EXPECT_EQ (FillSliderTestAccess::label (s.slider), "delay time");
    // The room kept for the value is at least as wide as "100" in the house font, rounded up to
    // whole pixels.
    EXPECT_GE (FillSliderTestAccess::valueTextWidth (s.slider),
               static_cast<int> (std::ceil (houseFont (10.0f).getStringWidthFloat ("100"))));

    juce::StringArray calls;
    s.slider.readoutSink = [&] (const juce::String& label, const juce::String& value, bool active) {
        calls.add (label + "|" + value + "|" + (active ? "1" : "0"));
    };
    s.slider.openValueEditor();
    s.slider.commitValueEditor (true); // the unchanged text applies nothing new
    // The editor closes through the message queue, so the messages are pumped until it is gone.
    // ASSERT is used because the next open needs the first editor closed.
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { return ! s.slider.isValueEditorOpen(); }));
    s.slider.openValueEditor();
    s.slider.commitValueEditor (false);
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&] { return ! s.slider.isValueEditorOpen(); }));
    EXPECT_NEAR (host.value ("gain"), 0.0f, 1e-4f);

    s.slider.mouseEnter (s.at (100.0f, {}));
    s.slider.mouseExit (s.at (300.0f, {}));
    // The sink was already set while the editor was opened and closed twice, so exactly two
    // entries also show that editing reported nothing. Leaving sends an empty value to clear the
    // readout.
    EXPECT_EQ (calls.joinIntoString (","), "delay time|0.0 dB|0,delay time||0");
}

TEST (FillSliderGesture, DestroyedDuringADragEndsTheGesture)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        // Counts gestures begun minus gestures ended: 1 during a drag, 0 once balanced. A host
        // left at 1 would still believe the control is being held.
        void parameterGestureChanged (int, bool starting) override { open += starting ? 1 : -1; }
        int open = 0;
    } counter;
    auto* parameter = host.parameters.getParameter ("plain");
    parameter->addListener (&counter);
    {
        Slider s (host.parameters, "plain");
        s.slider.mouseDown (s.at (100.0f));
        EXPECT_EQ (counter.open, 1);
    }
    EXPECT_EQ (counter.open, 0);
    // The counter is destroyed before the host, so it has to be taken off the parameter first.
    parameter->removeListener (&counter);
}

//==============================================================================
namespace
{
    // A synthetic lit box sheet: a 2-pixel frame on (10, 10, 410, 60) of a 440 × 80 image, so its
    // opaque bounds are centred on (215, 40).
    const juce::MemoryBlock& boxSheet()
    {
        // Encoded once and kept in a static, so the pointer that boxOnly hands out stays valid for
        // the rest of the run.
        static const auto png = [] {
            auto image = blank (440, 80);
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.drawRect (10, 10, 410, 60, 2);
            return pngOf (image);
        }();
        return png;
    }

    const char* boxOnly (const char* name, int& size)
    {
        if (juce::String (name) == "A6box_png")
        {
            size = static_cast<int> (boxSheet().getSize());
            return static_cast<const char*> (boxSheet().getData());
        }
        // Any other name reports a size of 0 and null, so the box is the only art the slider can
        // find.
        size = 0;
        return nullptr;
    }
}

TEST (FillSliderDrawing, BoxIsMappedOntoTheSliderCentred)
{
    setResourceLookup (&boxOnly);
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "plain", "", "", 432, 72);
    s.slider.alwaysOn = true;
    const auto image = TestSupport::paintComponent (s.slider);
    setResourceLookup (nullptr);

    // Drawn 1:1 with the bounds' centre on (216, 36): the frame moves by (+1, −4).
    EXPECT_EQ (alphaAt (image, 11, 30), 255);
    EXPECT_EQ (alphaAt (image, 9, 30), 0);
    EXPECT_EQ (alphaAt (image, 200, 6), 255);
    EXPECT_EQ (alphaAt (image, 200, 4), 0);
    EXPECT_EQ (alphaAt (image, 420, 30), 255);
    EXPECT_EQ (alphaAt (image, 200, 65), 255);
}

TEST (FillSliderDrawing, WithoutArtLitIsSolidAndUnlitIsDashed)
{
    NoArt noArt;
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "plain", "", "", 432, 72);
    // Half a pixel in on each side of 432 by 72, so a one-pixel outline centred on this edge fills
    // whole pixels and row 0 can be probed for an exact alpha.
    EXPECT_EQ (s.slider.contentArea(), juce::Rectangle<float> (0.5f, 0.5f, 431.0f, 71.0f));

    host.set ("plain", 0.0f); // muted: unlit, dashed
    auto image = TestSupport::paintComponent (s.slider);
    // Of 12 pixels along the top edge, 4 to 8 must be inked: enough for dashes, too few for a
    // solid line, and free of where the dash pattern happens to start.
    int inked = 0;
    for (int x = 300; x < 312; ++x)
        inked += alphaAt (image, x, 0) > 0 ? 1 : 0;
    EXPECT_GE (inked, 4);
    EXPECT_LE (inked, 8);
    EXPECT_EQ (maxAlpha (image, { 300, 0, 12, 1 }), 33);

    host.set ("plain", 0.5f);
    image = TestSupport::paintComponent (s.slider);
    for (int x = 300; x < 312; ++x)
        EXPECT_EQ (alphaAt (image, x, 0), 33) << x;
}

TEST (FillSliderDrawing, WashStrengthFollowsTheValueAndDragging)
{
    NoArt noArt;
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "pitch", "", "", 432, 72);
    s.slider.bipolar = true;
    s.slider.showsDot = false;
    s.slider.resized();

    host.set ("pitch", 0.0f); // at the centre: no wash
    EXPECT_EQ (alphaAt (TestSupport::paintComponent (s.slider), 300, 20), 0);
    host.set ("pitch", 12.0f); // the right half at 0.15, 0.225 while dragging
    // 0.15 × 255 = 38.25, so 38; while dragging 0.225 × 255 = 57.375, so 57. x = 300 lies right of
    // the centre at 216 and x = 100 left of it.
    EXPECT_EQ (alphaAt (TestSupport::paintComponent (s.slider), 300, 20), juce::roundToInt (0.15f * 255));
    EXPECT_EQ (alphaAt (TestSupport::paintComponent (s.slider), 100, 20), 0);
    FillSliderTestAccess::dragging (s.slider) = true;
    EXPECT_EQ (alphaAt (TestSupport::paintComponent (s.slider), 300, 20), juce::roundToInt (0.225f * 255));
    // Cleared before the slider is destroyed, since a slider that goes away during a drag ends its
    // gesture and none was begun here.
    FillSliderTestAccess::dragging (s.slider) = false;
}

TEST (FillSliderDrawing, ModeDotsUnderTheWashAreDark)
{
    NoArt noArt;
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "plain", "on", "mode", 432, 72);
    const auto modeX = FillSliderTestAccess::modeArea (s.slider).getX();
    host.set ("on", 0.0f); // unlit: no wash under the dots, whose covering follows the fill
    host.set ("mode", 2.0f);
    // The wash's right edge between the second dot and the third.
    host.set ("plain", (modeX + 8.0f + 4.0f - 0.5f) / 431.0f);

    const auto image = TestSupport::paintComponent (s.slider);
    const auto dot = [&] (int k) { return rawPixel (image, juce::roundToInt (modeX) + 8 * k + 2, 36); };
    EXPECT_EQ (dot (0).getAlpha(), 115);
    EXPECT_EQ (dot (1).getAlpha(), 115);
    // The raw pixel holds colour times alpha: 0x1d is 29, and 29 × 115 / 255 is about 13.
    EXPECT_NEAR (dot (0).getRed(), 0x1d * 115 / 255.0, 1.0); // premultiplied
    EXPECT_EQ (dot (2).getAlpha(), 255);
    EXPECT_EQ (dot (2).getRed(), 0xe6);
}

TEST (FillSliderDrawing, RevealShowsTheValueBeforeTheBox)
{
    NoArt noArt;
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "plain", "", "", 432, 72);
    host.set ("plain", 0.5f);
    s.slider.revealOrder = 61;
    const float progress = 0.3f;
    RevealProgress::ScopedPublisher reveal (progress);

    const auto image = TestSupport::paintComponent (s.slider);
    EXPECT_EQ (maxAlpha (image, { 0, 0, 300, 72 }), 0); // box, wash, label and dot hidden
    const auto valueArea = FillSliderTestAccess::valueArea (s.slider);
    const auto value = maxAlpha (image, valueArea);
    // The value's fade starts at 0.2285714 and takes 0.15 of the progress. At 0.3 it is 0.476 of
    // the way, which gives about 34 of its full alpha 0x47 (71).
    const auto expected = (0.3f - 0.2285714f) / 0.15f * 0x47;
    EXPECT_NEAR (value, expected, 3.0f);
}

TEST (FillSliderDrawing, RowStyleIsTextOnly)
{
    NoArt noArt;
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Slider s (host.parameters, "plain", "", "", 300, 26);
    s.slider.rowStyle = true;
    s.slider.resized();
    host.set ("plain", 0.5f);
    // At progress 0 a faded slider would show nothing, so a fully opaque dot proves that the row
    // style leaves the reveal out despite its revealOrder.
    const float progress = 0.0f;
    RevealProgress::ScopedPublisher reveal (progress);
    s.slider.revealOrder = 61;
    const auto image = TestSupport::paintComponent (s.slider);
    EXPECT_EQ (alphaAt (image, 150, 0), 0);   // no box
    EXPECT_EQ (alphaAt (image, 11, 13), 255); // the lit dot, no fade
}
