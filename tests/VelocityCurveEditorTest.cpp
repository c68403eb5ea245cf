/*
 * Tests the velocity curve editor without a window, by calling its mouse, wheel and key handlers
 * directly. The Velocity fixture pairs a parameter host with an editor: a gesture goes in through
 * the editor, and the result is read back from the host's parameters or the editor's readout. The
 * tests go on to painting, to undo, and to an editor whose parameters do not exist or whose plot
 * has no size. Expected numbers follow from the plot's geometry, with y pointing up, and from the
 * default handle at (0.63, 0.54).
 */
#include "ComponentProbes.h"
#include "ImageProbes.h"
#include "TestSupport.h"

#include "core/ParameterIDs.h"
#include "ui/windows/VelocityCurveEditor.h"

#include <gtest/gtest.h>

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto shiftLeft = left.withFlags (juce::ModifierKeys::shiftModifier);
    constexpr float oneNotch = 50.0f / 256.0f; // one wheel notch as X11 reports it

    // The editor with a plot of 250 × 250 at (6, 6).
    struct Velocity
    {
        Velocity()
        {
            // The plot is 12 narrower and 30 lower than the editor, which leaves 250 × 250.
            editor.setBounds (0, 0, 262, 280);
            // Copying the state first flushes pending parameter values into the tree. Clearing the
            // history before that would leave the flush behind as a step to undo.
            host.parameters.copyState();
            host.undoManager.clearUndoHistory();
        }

        float x() { return host.value (ParameterIDs::velCurveHandleX); }
        float y() { return host.value (ParameterIDs::velCurveHandleY); }
        // Writes the parameters through the host, past the editor, so no gesture of the editor is
        // involved.
        void setHandle (float hx, float hy)
        {
            host.set (ParameterIDs::velCurveHandleX, hx);
            host.set (ParameterIDs::velCurveHandleY, hy);
        }
        juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = left, int clicks = 1)
        {
            return TestSupport::mouseEvent (editor, p, mods, clicks);
        }
        juce::Point<float> handle() { return editor.handlePosition(); }
        void press (juce::Point<float> p, juce::ModifierKeys mods = left) { editor.mouseDown (at (p, mods)); }
        void drag (juce::Point<float> p, juce::ModifierKeys mods = left) { editor.mouseDrag (at (p, mods)); }
        void release (juce::Point<float> p = {}) { editor.mouseUp (at (p)); }
        void hover (juce::Point<float> p) { editor.mouseMove (at (p, {})); }
        void wheel (juce::Point<float> p, float deltaY, juce::ModifierKeys mods = {})
        {
            editor.mouseWheelMove (at (p, mods), TestSupport::wheel (deltaY));
        }
        bool key (int code, juce::ModifierKeys mods = {}) { return editor.keyPressed (juce::KeyPress (code, mods, 0)); }

        // Must stay ahead of the editor, which is built on its parameters and has to be destroyed
        // before them.
        TestSupport::ParameterHost host;
        VelocityCurveEditor editor { host.parameters };
    };
}

TEST (VelocityReadout, DefaultsStraightAndTheMenuShapes)
{
    Velocity v;
    // The readout is the handle times 127, rounded: 0.63 gives 80.01 and so 80, 0.54 gives 68.58
    // and so 69.
    EXPECT_EQ (v.editor.inValue(), 80);
    EXPECT_EQ (v.editor.outValue(), 69);
    const auto areas = v.editor.hitAreas();
    ASSERT_EQ (areas.size(), 2u);
    EXPECT_EQ (areas[0].first, "handle");
    EXPECT_EQ (areas[0].second.getCentre(), v.handle().roundToInt());
    EXPECT_EQ (areas[1], (CurvePlot::NamedArea { "plot", { 6, 6, 250, 250 } }));

    juce::StringArray texts;
    const auto menu = v.editor.makeContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            texts.add (it.getItem().text);
    EXPECT_EQ (texts, juce::StringArray ({ "velocity curve", "straight", "lift the soft notes", "hold the soft notes back" }));

    struct Case
    {
        int item;
        float x, y;
        int in, out;
    };
    const Case cases[] = {
        { VelocityCurveEditor::straightItem, 0.5f, 0.5f, 64, 64 }, // 63.5 goes to the even 64
        { VelocityCurveEditor::liftItem, 0.35f, 0.6f, 44, 76 },
        { VelocityCurveEditor::holdBackItem, 0.65f, 0.4f, 83, 51 },
    };
    // Each of the three choices must open and close exactly one gesture on x, or a host recording
    // automation would see a broken edit.
    ComponentProbes::GestureCounter gx (*v.host.parameters.getParameter (ParameterIDs::velCurveHandleX));
    for (const auto& c : cases)
    {
        v.editor.handleMenuResult (c.item);
        EXPECT_FLOAT_EQ (v.x(), c.x);
        EXPECT_FLOAT_EQ (v.y(), c.y);
        EXPECT_EQ (v.editor.inValue(), c.in);
        EXPECT_EQ (v.editor.outValue(), c.out);
    }
    EXPECT_EQ (gx.begun, 3);
    EXPECT_EQ (gx.ended, 3);
    // JUCE reports 0 for a menu closed without a choice: the handle stays where the last case put
    // it.
    v.editor.handleMenuResult (0);
    EXPECT_FLOAT_EQ (v.x(), 0.65f);
}

TEST (VelocityPointer, DoubleClickAndAltClickGoStraightNotToTheDefaults)
{
    Velocity v;
    v.editor.mouseDoubleClick (v.at ({ 20.0f, 20.0f }, left, 2));
    EXPECT_FLOAT_EQ (v.x(), 0.5f);
    EXPECT_FLOAT_EQ (v.y(), 0.5f);

    v.setHandle (0.8f, 0.2f);
    // 11 px from the centre still counts as on the handle, and 12.5 px below does not, so the grab
    // radius lies between the two.
    v.press (v.handle() + juce::Point<float> (11.0f, 0.0f), left.withFlags (juce::ModifierKeys::altModifier));
    EXPECT_FALSE (v.editor.isDragging());
    EXPECT_FLOAT_EQ (v.x(), 0.5f);
    EXPECT_FLOAT_EQ (v.y(), 0.5f);

    // Alt away from the handle does nothing.
    v.setHandle (0.8f, 0.2f);
    v.press (v.handle() + juce::Point<float> (12.5f, 0.0f), left.withFlags (juce::ModifierKeys::altModifier));
    EXPECT_FLOAT_EQ (v.x(), 0.8f);
}

TEST (VelocityPointer, DragsClampAndFineDragsFromThePress)
{
    struct Case
    {
        juce::Point<float> to;
        float x, y;
    };
    // The plot's middle is at 6 + 125 = 131. A drag keeps x within 0.01 to 0.99, while y may reach
    // 0 and 1. The last case is inside: (56 − 6) / 250 = 0.2 across, and 1 − 0.2 = 0.8 up.
    const Case cases[] = {
        { { -100.0f, 131.0f }, 0.01f, 0.5f },
        { { 500.0f, 131.0f }, 0.99f, 0.5f },
        { { 131.0f, -100.0f }, 0.5f, 1.0f },
        { { 131.0f, 500.0f }, 0.5f, 0.0f },
        { { 56.0f, 56.0f }, 0.2f, 0.8f },
    };
    for (const auto& c : cases)
    {
        Velocity v;
        v.setHandle (0.5f, 0.5f);
        v.press (v.handle());
        EXPECT_TRUE (v.editor.isDragging());
        v.drag (c.to);
        v.release (c.to);
        EXPECT_NEAR (v.x(), c.x, 1e-6f);
        EXPECT_NEAR (v.y(), c.y, 1e-6f);
    }

    // 50 px with shift on a plot 250 wide: a fifth of 0.2; letting go of shift jumps to the mouse.
    Velocity v;
    v.setHandle (0.5f, 0.5f);
    const auto start = v.handle();
    // Pressed 3 px beside the centre, to tell movement since the press from the mouse's own
    // position. With shift, the 50 px moved give 0.2 / 5 = 0.04, hence 0.54. Without it the handle
    // goes to the mouse at 131 + 53 = 184, and (184 − 6) / 250 = 0.712, so the 3 px are not held
    // back.
    v.press (start + juce::Point<float> (3.0f, 0.0f));
    v.drag (start + juce::Point<float> (53.0f, 0.0f), shiftLeft);
    EXPECT_NEAR (v.x(), 0.54f, 1e-6f);
    EXPECT_NEAR (v.y(), 0.5f, 1e-6f);
    v.drag (start + juce::Point<float> (53.0f, 0.0f));
    EXPECT_NEAR (v.x(), 0.712f, 1e-6f);
    v.release();
}

TEST (VelocityPointer, PopupPressesOnTheHandleOpenTheMenuAndStartNoDrag)
{
    Velocity v;
    ComponentProbes::GestureCounter gx (*v.host.parameters.getParameter (ParameterIDs::velCurveHandleX));
    for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), left.withFlags (juce::ModifierKeys::ctrlModifier) })
    {
        v.press (v.handle(), mods);
        EXPECT_FALSE (v.editor.isDragging());
        // A drag after such a press must change nothing either, which the gesture count and the
        // value below confirm.
        v.drag ({ 20.0f, 20.0f }, mods);
        v.release();
        // Closes the menu this press opened, so that it does not stay open into the next round.
        juce::PopupMenu::dismissAllActiveMenus();
    }
    EXPECT_EQ (gx.begun, 0);
    EXPECT_FLOAT_EQ (v.x(), 0.63f);
}

TEST (VelocityWheelAndKeys, WheelOnlyOverTheHandleAndOnlyUpAndDown)
{
    Velocity v;
    v.wheel ({ 20.0f, 20.0f }, 1.0f);
    EXPECT_FLOAT_EQ (v.y(), 0.54f);

    v.hover (v.handle());
    v.wheel (v.handle(), oneNotch);
    EXPECT_NEAR (v.y(), 0.544f, 1e-6f); // 0.0039 a notch, on the 0.001 grid
    EXPECT_FLOAT_EQ (v.x(), 0.63f);
    // Shift makes the step finer: a full notch down from 0.544 would end at 0.540, not 0.543.
    v.wheel (v.handle(), -oneNotch, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (v.y(), 0.543f, 1e-6f);

    v.hover ({ 20.0f, 20.0f });
    v.wheel ({ 20.0f, 20.0f }, 1.0f);
    EXPECT_NEAR (v.y(), 0.543f, 1e-6f);
}

TEST (VelocityWheelAndKeys, ArrowsStepEachAxisAndReachTheEdges)
{
    Velocity v;
    EXPECT_TRUE (v.key (juce::KeyPress::rightKey));
    // An arrow moves the handle by 0.02, and with shift by 0.004, as the next check shows.
    EXPECT_NEAR (v.x(), 0.65f, 1e-6f);
    EXPECT_TRUE (v.key (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (v.y(), 0.536f, 1e-6f);
    // A key the editor has no use for is reported as not handled, which lets JUCE offer it to the
    // parent components.
    EXPECT_FALSE (v.key ('x'));
    // 40 steps of 0.02 make 0.8, far more than the 0.35 left, so the value has to stop at the
    // edge.
    for (int i = 0; i < 40; ++i)
        v.key (juce::KeyPress::rightKey);
    EXPECT_FLOAT_EQ (v.x(), 1.0f); // keys reach the edge a drag stops short of

    v.press (v.handle());
    // While the handle is held, the arrows are refused and the drag alone moves it.
    EXPECT_FALSE (v.key (juce::KeyPress::leftKey));
    v.release();
}

TEST (VelocityLook, CurveOverTheDiagonalAndReadoutColours)
{
    Velocity v;
    v.setHandle (0.5f, 0.5f);
    const auto straight = TestSupport::paintComponent (v.editor);
    // The curve lies on the diagonal: its middle is lit, away from it nothing is drawn.
    EXPECT_GT (ImageProbes::maxAlpha (straight, { 128, 128, 6, 6 }), 150);
    EXPECT_EQ (ImageProbes::maxAlpha (straight, { 180, 160, 20, 20 }), 0);

    // Lifted, the curve bows above the diagonal: its midpoint is (112.25, 118.5).
    const juce::Rectangle<int> bow { 110, 116, 5, 5 };
    EXPECT_EQ (ImageProbes::maxAlpha (straight, bow), 0);
    v.setHandle (0.35f, 0.6f);
    EXPECT_GT (ImageProbes::maxAlpha (TestSupport::paintComponent (v.editor), bow), 100);
}

// Makes a gain edit, then one handle edit, and undoes once: both axes must return to their
// defaults while the gain keeps its −6. That fails if the handle edit joins the gain's step, or if
// it is split into several.
TEST (VelocityUndo, EveryEditIsAnUndoStepOfItsOwn)
{
    const std::pair<const char*, std::function<void (Velocity&)>> edits[] = {
        { "preset", [] (Velocity& v) { v.editor.handleMenuResult (VelocityCurveEditor::liftItem); } },
        { "drag", [] (Velocity& v) {
             v.press (v.handle());
             v.drag ({ 60.0f, 60.0f });
             // A flush in the middle of the drag, as the parameter tree's own timer may cause,
             // must not split the drag into two steps.
             v.host.parameters.copyState();
             v.drag ({ 50.0f, 50.0f });
             v.release();
         } },
        { "double-click", [] (Velocity& v) { v.editor.mouseDoubleClick (v.at ({ 20.0f, 20.0f }, left, 2)); } },
        { "key", [] (Velocity& v) { v.key (juce::KeyPress::leftKey); } },
    };
    for (const auto& [name, apply] : edits)
    {
        Velocity v;
        auto* gain = v.host.parameters.getParameter (ParameterIDs::masterGain);
        juce::ParameterAttachment fader (*gain, nullptr, &v.host.undoManager);
        fader.setValueAsCompleteGesture (-6.0f);
        // Flushes the gain into the tree now, so that it belongs to a step of its own before the
        // edit.
        v.host.parameters.copyState();

        apply (v);
        v.host.parameters.copyState();
        // Makes sure the edit moved the handle, since the checks after the undo would otherwise
        // prove nothing about it.
        ASSERT_NE (v.x(), 0.63f) << name;

        v.host.undoManager.undo();
        EXPECT_FLOAT_EQ (v.x(), 0.63f) << name;
        EXPECT_FLOAT_EQ (v.y(), 0.54f) << name;
        EXPECT_FLOAT_EQ (v.host.value (ParameterIDs::masterGain), -6.0f) << name;
    }
}

TEST (VelocityFaults, MissingParametersAndAnEmptyPlot)
{
    // This layout has no handle parameters, so the editor has only its own copy of the handle to
    // show: 0.2 × 127 = 25.4 reads as 25. Keys and menu choices are then without effect.
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    VelocityCurveEditor editor (host.parameters);
    editor.setBounds (0, 0, 262, 280);
    const auto h = editor.handlePosition();
    editor.mouseDown (TestSupport::mouseEvent (editor, h, left));
    editor.mouseDrag (TestSupport::mouseEvent (editor, { 56.0f, 56.0f }, left));
    EXPECT_EQ (editor.inValue(), 25); // the handle follows, nothing is written
    editor.mouseUp (TestSupport::mouseEvent (editor, { 56.0f, 56.0f }, left));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    editor.handleMenuResult (VelocityCurveEditor::liftItem);
    EXPECT_EQ (editor.inValue(), 25);

    // Too small for a plot: a plain drag puts the handle in the middle.
    Velocity v;
    // 12 − 12 and 30 − 30 leave a plot of no size, where a mouse position cannot be divided by the
    // width or height. Painting must cope with it too.
    v.editor.setBounds (0, 0, 12, 30);
    v.press (v.handle());
    v.drag ({ 3.0f, 1.0f });
    v.release();
    EXPECT_FLOAT_EQ (v.x(), 0.5f);
    EXPECT_FLOAT_EQ (v.y(), 0.5f);
    EXPECT_FALSE (TestSupport::paintComponent (v.editor).isNull());
}
