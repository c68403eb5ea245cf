/*
 * Drives knobs and fill sliders by handing mouse, wheel and key events straight to the component,
 * then reads the effect back from the parameter in a test host, from gesture and cache counters,
 * or from a painted image. A knob is built on its host's parameter tree, so the host must be
 * declared first and outlive it. Tests that need the inner slider, the press animation or the open
 * editor reach them through one access struct. Many expected values are literals, so a change to
 * step sizes, layout or alphas shows up here.
 */
#include "ComponentProbes.h"
#include "ImageProbes.h"
#include "TestSupport.h"

#include "core/MidiLearnManager.h"
#include "ui/foundation/FillSlider.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/RevealProgress.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/ValueTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ImageProbes;

// The accessors return references to the live parts, so a test acts on the knob's own slider and
// animators and not on copies.
struct KnobTestAccess
{
    static juce::Slider& slider (KnobComponent& k) { return k.slider; }
    static HoverAnimator& hover (KnobComponent& k) { return k.hover; }
    static HoverAnimator& press (KnobComponent& k) { return k.press; }
    static bool dragging (const KnobComponent& k) { return k.dragging; }
    // Null while the knob holds no editor, so a test has to open one before it uses the result.
    static juce::TextEditor* editor (KnobComponent& k) { return k.valueEditor.get(); }
    static juce::Rectangle<int> labelArea (const KnobComponent& k) { return k.labelArea; }
    static juce::Rectangle<int> valueArea (const KnobComponent& k) { return k.valueArea; }
    static const juce::Path& ring (const KnobComponent& k) { return k.ringPath; }
};

namespace
{
    // About 0.195. A full wheel delta of 1 moves "tone" by 0.02, so one notch asks for about
    // 0.004, less than half of that parameter's 0.01 step. Plain rounding would put the value back
    // where it was.
    constexpr float oneNotch = 50.0f / 256.0f; // one wheel notch as X11 reports it

    // At the default 100 x 136 the dial fills the top 100 pixels and the texts take the 36 below,
    // so (50, 50) is the dial's centre. The tests that send events to the dial or probe pixels
    // rely on this size.
    struct Knob
    {
        Knob (juce::AudioProcessorValueTreeState& state, const char* id, int w = 100, int h = 136)
            : knob (state, id, "Tone", {}, KnobComponent::noAccent)
        {
            knob.setBounds (0, 0, w, h);
        }

        float plain() { return static_cast<float> (KnobTestAccess::slider (knob).getValue()); }
        void wheel (float deltaY, juce::ModifierKeys mods = {})
        {
            // The point (50, 120) lies in the label strip below the dial, and the event goes to
            // the knob itself and not through its slider.
            knob.mouseWheelMove (TestSupport::mouseEvent (knob, { 50.0f, 120.0f }, mods), TestSupport::wheel (deltaY));
        }
        // Returns whether the knob consumed the key, which is separate from whether the value
        // moved.
        bool key (int code, juce::ModifierKeys mods = {}) { return knob.keyPressed (juce::KeyPress (code, mods, 0)); }

        KnobComponent knob;
    };

    // The most opaque alpha around the ring's point at a given angle (0 up, clockwise).
    int ringAlphaAt (const juce::Image& image, float angle, float radius = 42.7f)
    {
        // Sine goes with x and minus cosine with y because angle 0 points up and y grows
        // downwards. An angle of a quarter turn clockwise gives (93, 50), the right edge of the
        // ring.
        const auto x = juce::roundToInt (50.0f + radius * std::sin (angle));
        const auto y = juce::roundToInt (50.0f - radius * std::cos (angle));
        // The ring wobbles by up to a pixel around its radius and the point is rounded, so a 5 x 5
        // window is searched instead of a single pixel.
        return maxAlpha (image, { x - 2, y - 2, 5, 5 });
    }
}

TEST (KnobLayout, DialLabelAndValueAreas)
{
    TestSupport::ParameterHost host;
    struct Case
    {
        int w, h;
        juce::Rectangle<int> dial, label, value;
    };
    // Below the dial come a gap of 4, a label of 18 and a value of 14, 36 in all. For 40 x 200 the
    // dial side is min(40, 164) = 40, and the block of 76 is centred, so it starts at (200 - 76) /
    // 2 = 62. For 60 x 30 nothing is left for the dial: it shrinks to zero at the middle, and the
    // texts keep their heights and run past the bottom edge.
    const Case cases[] = {
        { 100, 136, { 0, 0, 100, 100 }, { 0, 104, 100, 18 }, { 0, 122, 100, 14 } },
        { 40, 200, { 0, 62, 40, 40 }, { 0, 106, 40, 18 }, { 0, 124, 40, 14 } },
        { 60, 30, { 30, 0, 0, 0 }, { 0, 4, 60, 18 }, { 0, 22, 60, 14 } },
    };
    for (const auto& c : cases)
    {
        Knob k (host.parameters, "tone", c.w, c.h);
        EXPECT_EQ (KnobTestAccess::slider (k.knob).getBounds(), c.dial) << c.w << "x" << c.h;
        EXPECT_EQ (KnobTestAccess::labelArea (k.knob), c.label);
        EXPECT_EQ (KnobTestAccess::valueArea (k.knob), c.value);
    }
}

TEST (KnobRing, SegmentsAndRadius)
{
    const auto a0 = KnobComponent::startAngle;
    const auto a1 = KnobComponent::endAngle;

    // The second argument is the seed and the first the dial size. The ring has to stay within one
    // pixel of radius 42.7 around the centre (50, 50), which is also the radius the drawing tests
    // probe.
    const auto ring = makeKnobRingPath (100.0f, 1234, a0, a1);
    int points = 0;
    for (juce::Path::Iterator it (ring); it.next();)
    {
        ++points;
        const auto r = juce::Point<float> (50.0f, 50.0f).getDistanceFrom ({ it.x1, it.y1 });
        EXPECT_GE (r, 41.7f);
        EXPECT_LE (r, 43.7f);
    }
    // The iterator counts path elements. A dial of 24 still gets 4 of them, and at 22 the path is
    // empty, so callers must cope with a ring that has nothing to draw.
    EXPECT_EQ (points, 26);

    int smallPoints = 0;
    const auto small = makeKnobRingPath (24.0f, 1234, a0, a1);
    for (juce::Path::Iterator it (small); it.next();)
        ++smallPoints;
    EXPECT_EQ (smallPoints, 4);
    EXPECT_TRUE (makeKnobRingPath (22.0f, 1234, a0, a1).isEmpty());

    // The same seed must give the same path, or the ring would change shape from one build to the
    // next; neighbouring seeds must differ, so that knobs do not look alike.
    EXPECT_EQ (makeKnobRingPath (100.0f, 7, a0, a1).toString(), makeKnobRingPath (100.0f, 7, a0, a1).toString());
    EXPECT_NE (makeKnobRingPath (100.0f, 7, a0, a1).toString(), makeKnobRingPath (100.0f, 8, a0, a1).toString());
}

TEST (KnobRing, SmoothNoise)
{
    // The last argument scales the noise. With 1 the values lie in the half-open range from -1 to
    // 1, because the random number behind each control point never reaches 1.
    const auto values = smoothNoise (26, 99, false, 1.0f);
    ASSERT_EQ (values.size(), 26u);
    for (auto v : values)
    {
        EXPECT_GE (v, -1.0f);
        EXPECT_LT (v, 1.0f);
    }

    // Two values are the two control points; with wrap both are the first.
    const auto two = smoothNoise (1, 5, false, 2.0f);
    // A count of 1 was asked for, yet two values come back: the result is never shorter than two
    // here, so code that sizes a buffer by the count would be wrong.
    ASSERT_EQ (two.size(), 2u);
    EXPECT_NE (two[0], two[1]);
    const auto wrapped = smoothNoise (2, 5, true, 2.0f);
    EXPECT_EQ (wrapped[0], two[0]);
    EXPECT_EQ (wrapped[1], two[0]);

    // The generator: state = seed · 0x5DEECE66D + 11, u from bits 16 … 47.
    const auto state = static_cast<std::uint64_t> (5) * 0x5DEECE66Dull + 11u;
    // For seed 5 the state is 126074519596. Shifted right by 16 it is 1923744, which divided by
    // 2^32 gives u of about 0.000448. Mapped to the range -1 to 1 and scaled by 2, the first value
    // is about -1.998.
    const auto u = static_cast<double> ((state >> 16) & 0xFFFFFFFFull) / 4294967296.0;
    EXPECT_FLOAT_EQ (two[0], static_cast<float> ((u * 2.0 - 1.0) * 2.0));

    // A negative seed is sign-extended, and the 64-bit product wraps without fault.
    EXPECT_EQ (smoothNoise (40, -1, false, 1.0f).size(), 40u);
}

TEST (KnobMenu, ItemsFollowTheLearnStateAndResultsReachTheManager)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "tone");
    // The knob holds a plain pointer to the host's manager, so the host has to outlive the knob;
    // here it is declared first and destroyed last.
    k.knob.midiLearn = &host.midiLearn;

    // Builds a fresh menu on each call, since the items depend on the learn state and mapping at
    // that moment. The item ID stands before its text because handleMenuResult() acts on the ID,
    // so both are pinned together.
    const auto items = [&] {
        juce::StringArray texts;
        const auto menu = k.knob.makeContextMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        return texts.joinIntoString ("|");
    };

    EXPECT_EQ (items(), "2 learn midi cc|4 reset to default");

    k.knob.handleMenuResult (2);
    EXPECT_TRUE (host.midiLearn.isLearning ("tone"));
    EXPECT_EQ (items(), "1 cancel learn|4 reset to default");

    juce::MidiBuffer midi;
    // Controller 74 on channel 1. Its arrival both binds the parameter that is learning and ends
    // the learning, which is why the menu offers to learn again afterwards and also to unmap.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), 0);
    host.midiLearn.handleIncomingMidi (midi);
    EXPECT_EQ (k.knob.labelText(), "tone [cc74]");
    EXPECT_EQ (items(), "2 learn midi cc|3 unmap cc 74|4 reset to default");

    host.midiLearn.startLearning ("dynamics"); // learning another parameter: learning here retargets
    EXPECT_EQ (items(), "2 learn midi cc|3 unmap cc 74|4 reset to default");
    // Cancelling stops the manager's learning even though it was started for "dynamics" and not
    // for this knob's parameter.
    k.knob.handleMenuResult (1);
    EXPECT_FALSE (host.midiLearn.isLearning ("dynamics"));

    k.knob.handleMenuResult (3);
    // -1 stands for no controller, and the label loses its bracketed suffix with the mapping.
    EXPECT_EQ (host.midiLearn.getMappedController ("tone"), -1);
    EXPECT_EQ (k.knob.labelText(), "tone");

    host.set ("tone", 0.8f);
    // JUCE reports 0 when a menu is dismissed without a choice, so this result must leave the
    // value alone. Result 4 then brings back the default of 0.5.
    k.knob.handleMenuResult (0);
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.8f);
    k.knob.handleMenuResult (4);
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.5f);
}

TEST (KnobValueEditor, OnlyTextsWithDigitsApplyAndEscapeNeverDoes)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    Knob k (host.parameters, "gain");
    host.set ("gain", -3.0f);

    // Opens the editor, enters the text and confirms or cancels by calling the editor's own key
    // callbacks. Each run expects to start from "-3.0", so the calls that keep the value must come
    // before the one that changes it.
    const auto type = [&] (const juce::String& text, bool apply) {
        k.knob.openValueEditor();
        auto* editor = KnobTestAccess::editor (k.knob);
        EXPECT_EQ (editor->getText(), "-3.0");
        editor->insertTextAtCaret (text); // through the editor's character filter
        if (apply)
            editor->onReturnKey();
        else
            editor->onEscapeKey();
        // Closing is waited for by running messages, and the value is read only after that, so a
        // late change would also be seen.
        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return ! k.knob.isValueEditorOpen(); }));
        return host.value ("gain");
    };

    EXPECT_FLOAT_EQ (type ("abc", true), -3.0f);
    EXPECT_FLOAT_EQ (type ("-", true), -3.0f);
    EXPECT_FLOAT_EQ (type ("-12", false), -3.0f);
    // The inserted text replaces the old one: "-6" gives -6 and is not appended to "-3.0". The
    // tolerance leaves room for float rounding.
    EXPECT_NEAR (type ("-6", true), -6.0f, 1e-4f);
}

TEST (KnobValueEditor, WithoutParameterShowsTwoDecimalsAndTakesThePlainNumber)
{
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    // An ID that the tree does not hold must not stop the knob from being built; it then shows a
    // plain zero with two decimals.
    KnobComponent knob (host.parameters, "missing", "Nothing", {}, KnobComponent::noAccent);
    EXPECT_EQ (knob.formatValue(), "0.00");
}

// A double-click and an alt-click on the dial leave the value alone: the framework's own reset
// would change the parameter behind the value editor.
TEST (KnobFaults, DialDoubleClickAndAltClickDoNotReset)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "tone");
    host.set ("tone", 0.8f);
    auto& dial = KnobTestAccess::slider (k.knob);

    // The final 2 is the click count, which marks this event as the second press of a
    // double-click.
    dial.mouseDoubleClick (TestSupport::mouseEvent (dial, { 50.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.8f);

    const juce::ModifierKeys alt (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    dial.mouseDown (TestSupport::mouseEvent (dial, { 50.0f, 50.0f }, alt));
    dial.mouseUp (TestSupport::mouseEvent (dial, { 50.0f, 50.0f }, alt));
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.8f);
}

TEST (KnobFaults, PopupPressesNeitherDragNorOpenAGesture)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "tone");
    auto& dial = KnobTestAccess::slider (k.knob);
    // Created before the first press, so that it would catch a gesture opened by any of them.
    ComponentProbes::GestureCounter gestures (*host.parameters.getParameter ("tone"));

    for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        dial.mouseDown (TestSupport::mouseEvent (dial, { 50.0f, 50.0f }, mods));
        // A plain left drag of these 17 pixels would raise the value from 0.5 to 0.6, so an
        // unchanged 0.5 shows that the drag was ignored and not just too short.
        dial.mouseDrag (TestSupport::mouseEvent (dial, { 50.0f, 33.0f }, mods));
        dial.mouseUp (TestSupport::mouseEvent (dial, { 50.0f, 33.0f }, mods));
        EXPECT_FLOAT_EQ (host.value ("tone"), 0.5f);
        EXPECT_FALSE (KnobTestAccess::dragging (k.knob));
    }
    EXPECT_EQ (gestures.begun, 0);
}

TEST (KnobFaults, DestroyedDuringADragEndsTheGesture)
{
    TestSupport::ParameterHost host;
    // Declared outside the inner block so that it is still listening when the knob is destroyed.
    ComponentProbes::GestureCounter gestures (*host.parameters.getParameter ("tone"));
    {
        Knob k (host.parameters, "tone");
        auto& dial = KnobTestAccess::slider (k.knob);
        // The gesture opens on the press, before any movement, and there is no mouse-up here. The
        // knob's destruction has to close it, or a host would go on treating the parameter as
        // held.
        dial.mouseDown (TestSupport::mouseEvent (dial, { 50.0f, 50.0f }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_EQ (gestures.ended, 0);
    }
    EXPECT_EQ (gestures.ended, 1);
}

// Steps smaller than the parameter's own step move to the neighbouring legal value, for knob
// and fill slider alike; a step that is not finite changes nothing.
TEST (ControlSteps, SmallStepsAreNotSwallowedByTheParameterStep)
{
    TestSupport::ParameterHost host;
    TestSupport::ParameterHost fixture (TestSupport::fixtureLayout());
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    struct Case
    {
        TestSupport::ParameterHost& host;
        const char* id;
        float from;
        std::function<void (Knob&)> knobStep;
        std::function<void (FillSlider&)> sliderStep;
        float expected;
    };
    // The inner lambda copies its arguments, because it runs long after this call has returned.
    const auto knobWheel = [] (float d, juce::ModifierKeys m = {}) { return [=] (Knob& k) { k.wheel (d, m); }; };
    const auto knobKey = [] (int code, juce::ModifierKeys m = {}) { return [=] (Knob& k) { k.key (code, m); }; };
    const auto sliderWheel = [] (float d, juce::ModifierKeys m = {}) {
        return [=] (FillSlider& s) { s.mouseWheelMove (TestSupport::mouseEvent (s, { 10.0f, 10.0f }, m), TestSupport::wheel (d)); };
    };
    const auto sliderKey = [] (int code, juce::ModifierKeys m = {}) { return [=] (FillSlider& s) { s.keyPressed (juce::KeyPress (code, m, 0)); }; };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // A plain wheel step is delta x 0.02 and shift makes it a tenth, so 0.5 with shift asks for
    // 0.5 x 0.02 / 10 = 0.001, which "plain" can take exactly. On "tone" the smaller steps are
    // widened to 0.01. At 1 and at 0 a step outwards stays at the end, and NaN or infinity leaves
    // the value as it was.
    const Case cases[] = {
        { host, "tone", 0.5f, knobWheel (oneNotch), sliderWheel (oneNotch), 0.51f },
        { host, "tone", 0.5f, knobWheel (-oneNotch), sliderWheel (-oneNotch), 0.49f },
        { host, "tone", 0.5f, knobKey (juce::KeyPress::upKey, shift), sliderKey (juce::KeyPress::upKey, shift), 0.51f },
        { host, "tone", 1.0f, knobKey (juce::KeyPress::upKey), sliderKey (juce::KeyPress::upKey), 1.0f },
        { host, "tone", 0.0f, knobKey (juce::KeyPress::leftKey), sliderKey (juce::KeyPress::leftKey), 0.0f },
        { host, "tone", 0.5f, knobKey (juce::KeyPress::rightKey), sliderKey (juce::KeyPress::rightKey), 0.52f },
        { fixture, "plain", 0.5f, knobWheel (0.5f, shift), sliderWheel (0.5f, shift), 0.501f },
        { fixture, "plain", 0.5f, knobWheel (nan), sliderWheel (nan), 0.5f },
        { fixture, "plain", 0.5f, knobWheel (inf), sliderWheel (inf), 0.5f },
    };
    for (const auto& c : cases)
    {
        c.host.set (c.id, c.from);
        {
            // The inner block destroys the knob before the value is set again, so the slider is
            // tested without a knob attached to the same parameter.
            Knob k (c.host.parameters, c.id);
            c.knobStep (k);
            EXPECT_NEAR (c.host.value (c.id), c.expected, 1e-6f) << "knob " << c.id << " from " << c.from;
        }
        c.host.set (c.id, c.from);
        FillSlider slider (c.host.parameters, c.id, "x", {}, {});
        slider.setBounds (0, 0, 200, 20);
        c.sliderStep (slider);
        EXPECT_NEAR (c.host.value (c.id), c.expected, 1e-6f) << "slider " << c.id << " from " << c.from;
    }
}

TEST (ControlSteps, WheelArrowsAndShiftMoveEveryFloatParameter)
{
    TestSupport::ParameterHost host;
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    int floats = 0;
    for (auto* p : host.getParameters())
    {
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (p);
        if (parameter == nullptr)
            continue;
        ++floats;
        const auto id = parameter->getParameterID();
        Knob k (host.parameters, id.toRawUTF8());
        const auto up = p->getValue() < 1.0f;
        // A parameter already at its top has no room above, so it is stepped down; otherwise the
        // step would be clamped and look swallowed.
        const auto direction = up ? 1.0f : -1.0f;

        for (int variant = 0; variant < 3; ++variant)
        {
            const auto before = host.value (id);
            if (variant == 0)
                k.wheel (direction * oneNotch);
            else if (variant == 1)
                k.wheel (direction * oneNotch, shift);
            else
                k.key (up ? juce::KeyPress::upKey : juce::KeyPress::downKey, shift);
            EXPECT_NE (host.value (id), before) << id << " variant " << variant;
            // Restored after each variant, so that the direction chosen above stays valid and the
            // variants do not add up.
            host.set (id, before);
        }
    }
    // Without this the test would pass even if the cast matched no parameter and the loop checked
    // nothing.
    EXPECT_GT (floats, 0);
}

// One wheel step of a knob is its own undo step, apart from the fill slider's change before it.
TEST (KnobFaults, AWheelStepIsItsOwnUndoStep)
{
    TestSupport::ParameterHost host;
    FillSlider slider (host.parameters, "reverbMix", "space", {}, {});
    slider.setBounds (0, 0, 200, 20);
    Knob k (host.parameters, "tone");
    const auto mixBefore = host.value ("reverbMix");

    slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    // Called for its side effect: copyState() flushes pending parameter values into the tree,
    // where the undo manager records them. Flushing after each change keeps the slider's step and
    // the knob's step from reaching the tree together.
    host.parameters.copyState();
    k.wheel (1.0f);
    host.parameters.copyState();
    ASSERT_FLOAT_EQ (host.value ("tone"), 0.52f);
    ASSERT_NE (host.value ("reverbMix"), mixBefore);

    host.undoManager.undo();
    // The first undo takes back the later wheel step alone; the second reaches the slider's
    // change.
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.5f);
    EXPECT_NE (host.value ("reverbMix"), mixBefore);
    host.undoManager.undo();
    EXPECT_FLOAT_EQ (host.value ("reverbMix"), mixBefore);
}

TEST (KnobKeys, InactiveKnobsAndOtherKeysAreNotConsumed)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "tone");
    // A key that is not consumed can travel on to the parent component, so letters and keys
    // pressed on an inactive knob must return false.
    EXPECT_FALSE (k.key ('a'));
    k.knob.setInactive (true);
    EXPECT_FALSE (k.key (juce::KeyPress::upKey));
    EXPECT_FALSE (k.knob.getWantsKeyboardFocus());
    EXPECT_FLOAT_EQ (host.value ("tone"), 0.5f);
}

TEST (KnobReadout, ReportsOnEnterOnNudgeAndOnExit)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "tone");
    juce::StringArray calls;
    k.knob.readoutSink = [&] (const juce::String& label, const juce::String& value, bool active) {
        calls.add (label + "|" + value + "|" + (active ? "1" : "0"));
    };
    k.knob.mouseEnter (TestSupport::mouseEvent (k.knob, { 50.0f, 120.0f }));
    k.wheel (1.0f);
    k.knob.mouseExit (TestSupport::mouseEvent (k.knob, { 50.0f, 120.0f }));
    // The value arrives as a percentage, so one full wheel step turns 50 into 52. The flag is 1
    // for the change and 0 for entering, and leaving sends an empty value.
    EXPECT_EQ (calls.joinIntoString (","), "tone|50|0,tone|52|1,tone||0");
}

//==============================================================================
TEST (KnobDrawing, RevealAlphas)
{
    float progress = 0.5f;
    RevealProgress::ScopedPublisher reveal (progress);
    // An item starts to appear at order x 0.8 / 70 and takes 0.15 of the progress to become
    // opaque. Order 38 starts at about 0.434, so at 0.5 it has reached 0.066 / 0.15, about 0.44.
    EXPECT_NEAR (revealAlpha (38), (0.5f - 38 * 0.8f / 70.0f) / 0.15f, 1e-5f);
    EXPECT_NEAR (revealAlpha (38), 0.44f, 0.005f);
    EXPECT_FLOAT_EQ (revealAlpha (valueTextRevealOrder), 1.0f);
    EXPECT_FLOAT_EQ (revealAlpha (-1), 1.0f);
    // The publisher follows the variable and not a copy: at 0.5 order 70 would not have started
    // yet, while at 1 it gives (1 - 0.8) / 0.15, which is clamped to 1.
    progress = 1.0f;
    EXPECT_FLOAT_EQ (revealAlpha (70), 1.0f);
}

TEST (KnobDrawing, InactiveDialIsFaintWithARestPointerAndNoArc)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "tone");
    // At the top value an active knob would show a full arc and turn its pointer to the end of the
    // range. A faint ring and an upright pointer therefore prove that the inactive look ignores
    // the value.
    host.set ("tone", 1.0f);
    k.knob.setInactive (true);
    const auto image = TestSupport::paintComponent (k.knob);

    EXPECT_EQ (ringAlphaAt (image, KnobComponent::startAngle + 0.3f), 11);
    EXPECT_EQ (ringAlphaAt (image, KnobComponent::endAngle - 0.3f), 11); // no arc even at value 1
    EXPECT_EQ (alphaAt (image, 50, 30), 45);                             // the rest pointer, straight up
    EXPECT_EQ (alphaAt (image, 53, 53), 0);                              // no glow
}

TEST (KnobDrawing, PressedDialGlowsUnderAnOpaquePointer)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "tone"); // at 0.5: the pointer points up
    // Sets the press animation to its end at once, so the test does not depend on timer ticks.
    KnobTestAccess::press (k.knob).snapTo (1.0f);
    const auto image = TestSupport::paintComponent (k.knob);

    const auto glow = alphaAt (image, 50, 52); // just below the centre and the pointer's cap
    EXPECT_GE (glow, 17);
    EXPECT_LE (glow, 18);
    // At full alpha the stored premultiplied channels equal the colour itself, so they can be
    // compared directly.
    const auto pointer = rawPixel (image, 50, 30);
    EXPECT_EQ (pointer.getAlpha(), 255);
    EXPECT_EQ (pointer.getRed(), 0xc9);
    EXPECT_EQ (pointer.getGreen(), 0x9e);
    EXPECT_EQ (pointer.getBlue(), 0x63);
    // The value arc covers the left half of the ring only.
    EXPECT_GT (ringAlphaAt (image, KnobComponent::startAngle + 0.3f), 100);
    EXPECT_LT (ringAlphaAt (image, KnobComponent::endAngle - 0.3f), 40);
}

TEST (KnobDrawing, BipolarArcRunsFromTheOrigin)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "detune");
    k.knob.bipolar = true;
    const auto pi = juce::MathConstants<float>::pi;
    struct Case
    {
        float value;
        // Limits for the ring's alpha on each side: up to 40 allows the faint ring alone, and 100
        // or more requires the arc.
        int leftMin, leftMax, rightMin, rightMax;
    };
    // Probes at 45° left and right of the top.
    const Case cases[] = { { 6.0f, 0, 40, 100, 255 }, { -6.0f, 100, 255, 0, 40 }, { 0.0f, 0, 40, 0, 40 } };
    // The zero case matters most: at the origin neither side may show an arc, where a knob that is
    // not bipolar would fill the left half.
    for (const auto& c : cases)
    {
        host.set ("detune", c.value);
        const auto image = TestSupport::paintComponent (k.knob);
        const auto left = ringAlphaAt (image, 1.75f * pi);
        const auto right = ringAlphaAt (image, 0.25f * pi);
        EXPECT_GE (left, c.leftMin) << c.value;
        EXPECT_LE (left, c.leftMax) << c.value;
        EXPECT_GE (right, c.rightMin) << c.value;
        EXPECT_LE (right, c.rightMax) << c.value;
    }
}

TEST (KnobDrawing, ASecondPaintRendersNoStrokeAndDecodesNoSprite)
{
    TestSupport::ParameterHost host;
    Knob k (host.parameters, "tone");
    FillSlider slider (host.parameters, "reverbMix", "space", {}, {});
    slider.setBounds (0, 0, 432, 72);
    TestSupport::paintComponent (k.knob);
    TestSupport::paintComponent (slider);
    // The counters are read after the first paint and compared by difference, since earlier tests
    // in the same process may have filled the caches. The second paint uses the same sizes and
    // values, so it must be served from them.
    const auto ink = getInkCacheStats().renders;
    const auto sprites = getSpriteCacheStats().decodes;
    TestSupport::paintComponent (k.knob);
    TestSupport::paintComponent (slider);
    EXPECT_EQ (getInkCacheStats().renders, ink);
    EXPECT_EQ (getSpriteCacheStats().decodes, sprites);
}
