/*
 * Drives the three-fader row with hand-made mouse, wheel and key events and checks the decibel
 * values that reach the parameters. The Row fixture owns the parameters and a row of fixed size,
 * so each x position stands for a known value: the track starts at 72 and is 420 units long for 84
 * dB, which makes 5 units per dB from -60 at the left end. Events go straight to the component's
 * handlers without a window, so a test must send its own presses, drags and releases in order.
 * Gesture counts, callbacks and the undo manager show what surrounds each edit.
 */
#include "ComponentProbes.h"
#include "TestSupport.h"

#include "ui/editor/MicFaderRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

struct MicFaderRowTestAccess
{
    // Null while no value is being typed; the row owns the editor, so the pointer is not to be
    // kept across a close.
    static juce::TextEditor* editor (MicFaderRow& r) { return r.valueEditor.get(); }
};

namespace
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto leftShift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    // The row at the face's size on the instrument's parameters; the faders' rows are at y 0, 32, 64.
    struct Row
    {
        // Width and height matter here: 88 is the top of the third row, 64, plus its 24 units, and
        // the x positions used below hold for a width of 560.
        Row() { row.setBounds (0, 0, 560, 88); }

        static float centreY (int fader) { return 12.0f + 32.0f * static_cast<float> (fader); }
        juce::MouseEvent at (float x, int fader, juce::ModifierKeys mods = left, int clicks = 1)
        {
            return TestSupport::mouseEvent (row, { x, centreY (fader) }, mods, clicks);
        }
        void press (float x, int fader, juce::ModifierKeys mods = left, int clicks = 1) { row.mouseDown (at (x, fader, mods, clicks)); }
        void release (float x, int fader) { row.mouseUp (at (x, fader, {})); }
        void click (float x, int fader)
        {
            press (x, fader);
            release (x, fader);
        }
        void wheel (int fader, float delta, juce::ModifierKeys mods = {})
        {
            row.mouseWheelMove (at (300.0f, fader, mods), TestSupport::wheel (delta));
        }
        bool key (int code, juce::ModifierKeys mods = {}) { return row.keyPressed (juce::KeyPress (code, mods, 0)); }
        float db (int fader) { return host.value (MicTables::parameterIds[fader]); }
        // Flushes the parameters into the tree, so that the undo manager holds the edits made so far.
        void flush() { host.parameters.copyState(); }
        juce::TextEditor* editor() { return MicFaderRowTestAccess::editor (row); }

        // Declared before the row, which is built on these parameters and must be destroyed before
        // them.
        TestSupport::ParameterHost host;
        MicFaderRow row { host.parameters };
    };
}

TEST (MicFaderRow, GeometryAtTheFaceSize)
{
    Row r;
    for (int i = 0; i < 3; ++i)
    {
        const auto& f = r.row.fader (i);
        EXPECT_EQ (f.trackRect, juce::Rectangle<float> (72.0f, 11.0f + 32.0f * i, 420.0f, 2.0f));
        EXPECT_EQ (f.labelRect, juce::Rectangle<int> (0, 32 * i, 62, 24));
        EXPECT_EQ (f.valueRect, juce::Rectangle<int> (502, 32 * i, 58, 24));
        // 0 dB lies 60 dB up a range of 84 dB: 60 / 84 = 0.7142857.
        EXPECT_NEAR (f.unityPos, 0.7142857f, 1.0e-6f);
    }
    EXPECT_EQ (r.row.fader (1).name, "overhead");
}

TEST (MicFaderRow, PressesOnAndNearTheTrack)
{
    Row r;
    ComponentProbes::GestureCounter gestures (*r.host.parameters.getParameter ("micCloseGain"));
    // A press that misses must not open a gesture either, or the host would see an edit that
    // changed nothing.
    r.press (66.0f, 0); // 6 units left of the track: nothing
    EXPECT_EQ (r.row.getDraggingFader(), -1);
    EXPECT_EQ (gestures.begun, 0);

    r.press (69.0f, 0); // 3 units left: the value jumps to the start
    EXPECT_EQ (r.row.getDraggingFader(), 0);
    EXPECT_FLOAT_EQ (r.db (0), -60.0f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 0);
    // 282 is (282 - 72) / 420 = 0.5 of the track, and -60 + 0.5 * 84 = -18 dB. The tolerance of
    // 0.051 is half a 0.1 dB step plus rounding room.
    r.row.mouseDrag (r.at (282.0f, 0));
    EXPECT_NEAR (r.db (0), -18.0f, 0.051f);
    r.release (282.0f, 0);
    EXPECT_EQ (gestures.ended, 1);
}

TEST (MicFaderRow, ShiftDragsFineFromAReanchoredStart)
{
    Row r;
    r.press (282.0f, 1); // the middle: 0.5 of the range
    const auto start = r.row.fader (1).value;
    EXPECT_NEAR (start, 0.5f, 0.001f);
    // The 18 units moved in this event are not applied. Fine movement counts from 300, the point
    // where shift was first seen, so the value does not jump on the change of mode.
    r.row.mouseDrag (r.at (300.0f, 1, leftShift)); // shift pressed: re-anchors only
    EXPECT_FLOAT_EQ (r.row.fader (1).value, start);
    r.row.mouseDrag (r.at (470.0f, 1, leftShift)); // 170 units: a tenth of the range, 8.4 dB
    EXPECT_NEAR (r.row.fader (1).value, start + 0.1f, 0.001f);
    // Without shift the value is absolute again: (177 - 72) / 420 = 0.25, whatever the fine drag
    // had added.
    r.row.mouseDrag (r.at (177.0f, 1)); // shift released: back to the pointer
    EXPECT_NEAR (r.row.fader (1).value, 0.25f, 0.001f);
    r.release (177.0f, 1);
}

TEST (MicFaderRow, DoubleClickRestoresAndOpensTheEditor)
{
    Row r;
    // Moves the fader to (400 - 72) / 5 - 60 = 5.6 dB first, so that the return to 0 dB can be
    // seen.
    r.click (400.0f, 0);
    r.press (400.0f, 0, left, 2);
    r.row.mouseDoubleClick (r.at (400.0f, 0, left, 2));
    EXPECT_FLOAT_EQ (r.db (0), 0.0f);
    // No release was sent after the second press, yet no drag may be left running under the open
    // editor.
    EXPECT_EQ (r.row.getDraggingFader(), -1);
    ASSERT_NE (r.editor(), nullptr);
    EXPECT_EQ (r.editor()->getText(), "0.0");
    // The value's box (502, 0, 58, 24) grown by 2 units on every side, which puts the top above
    // the row.
    EXPECT_EQ (r.editor()->getBounds(), juce::Rectangle<int> (500, -2, 62, 28));
}

TEST (MicFaderRow, TypedValues)
{
    struct Case
    {
        const char* typed;
        bool apply;
        float expected;
    };
    // Return applies and escape discards. Text that is no number leaves the 0 dB default alone,
    // and 99 is held at the upper end of the range, 24.
    const Case cases[] = { { "-3", true, -3.0f }, { "-3", false, 0.0f }, { "abc", true, 0.0f }, { "99", true, 24.0f } };
    for (const auto& c : cases)
    {
        Row r;
        r.row.openValueEditor (0);
        ASSERT_NE (r.editor(), nullptr);
        r.editor()->setText (c.typed, false);
        r.editor()->keyPressed (juce::KeyPress (c.apply ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        // Editing may end through a posted message, so messages are pumped until it has. The
        // editor object is awaited separately below, since it can outlive the moment the edit
        // ends.
        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return r.row.getEditingFader() == -1; }));
        EXPECT_FLOAT_EQ (r.db (0), c.expected) << c.typed;
        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&] { return r.editor() == nullptr; }));
    }

    // At most eight characters of "-0123456789." go in.
    Row r;
    r.row.openValueEditor (2);
    // The editor opens with the current value in it, so it is emptied first; otherwise those
    // characters would use up part of the eight.
    r.editor()->setText ({}, false);
    r.editor()->insertTextAtCaret ("-12.34567x89");
    EXPECT_EQ (r.editor()->getText(), "-12.3456");
}

TEST (MicFaderRow, WheelStepsInDecibels)
{
    struct Case
    {
        float start, delta;
        juce::ModifierKeys mods;
        float expected;
    };
    // A delta of 0.25 is 1 dB, so one unit is 4 dB, and shift divides that by four. From 23.5 a
    // full step would reach 24.5 and stops at 24. A delta that is not finite changes nothing;
    // infinity does not run to the end of the range.
    const Case cases[] = {
        { 0.0f, 0.25f, {}, 1.0f },
        { 0.0f, 0.25f, shift, 0.3f }, // 0.25 dB, on the parameter's 0.1 dB steps
        { 23.5f, 0.25f, {}, 24.0f },
        { 0.0f, -0.5f, {}, -2.0f },
        { 0.0f, std::numeric_limits<float>::quiet_NaN(), {}, 0.0f },
        { 0.0f, std::numeric_limits<float>::infinity(), {}, 0.0f },
    };
    for (const auto& c : cases)
    {
        Row r;
        r.host.set ("micRoomGain", c.start);
        r.wheel (2, c.delta, c.mods);
        EXPECT_NEAR (r.db (2), c.expected, 0.051f) << c.start << " " << c.delta;
        EXPECT_TRUE (std::isfinite (r.db (2)));
    }
}

TEST (MicFaderRow, ArrowKeysStepTheFaderPressedLast)
{
    Row r;
    EXPECT_FALSE (r.key (juce::KeyPress::upKey)); // none pressed yet
    // Leaves the fader at (450 - 72) / 5 - 60 = 15.6 dB, far enough below 24 for a whole step up.
    r.press (450.0f, 2);
    r.release (450.0f, 2);
    const auto room = r.db (2);
    EXPECT_TRUE (r.key (juce::KeyPress::upKey));
    EXPECT_NEAR (r.db (2), room + 1.0f, 0.051f);
    // With shift a key step is 0.1 dB, so the sum is +1.0 - 0.1 = +0.9. Left lowers the value as
    // up raises it.
    EXPECT_TRUE (r.key (juce::KeyPress::leftKey, shift));
    EXPECT_NEAR (r.db (2), room + 0.9f, 0.051f);
    EXPECT_FLOAT_EQ (r.db (0), 0.0f);
    EXPECT_FALSE (r.key ('a'));
}

TEST (MicFaderRow, UnavailableFaderEndsItsDragAndTakesNoInput)
{
    Row r;
    ComponentProbes::GestureCounter gestures (*r.host.parameters.getParameter ("micOverGain"));
    r.press (300.0f, 1);
    // Sent in mid-drag: the row closes the gesture itself, as the host would otherwise wait for an
    // end that no later release brings.
    r.row.setFaderMode (1, MicFaderRow::unavailable);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_EQ (r.row.getDraggingFader(), -1);
    EXPECT_EQ (r.row.getFaderMode (1), MicFaderRow::unavailable);

    const auto value = r.db (1);
    // On a working fader this press would give (100 - 72) / 5 - 60 = -54.4 dB, far from the value
    // kept above.
    r.press (100.0f, 1);
    r.wheel (1, 0.25f);
    r.row.mouseMove (r.at (100.0f, 1, {}));
    EXPECT_FLOAT_EQ (r.db (1), value);
    EXPECT_EQ (r.row.getHoveredFader(), -1);
    EXPECT_TRUE (r.row.getTooltip().isEmpty());
}

TEST (MicFaderRow, ActiveFaderReports)
{
    Row r;
    std::vector<std::pair<int, bool>> reports;
    r.row.onActiveFaderChanged = [&] (int index, bool dragging) { reports.emplace_back (index, dragging); };

    r.row.mouseMove (r.at (300.0f, 0, {})); // hover the close fader
    r.press (300.0f, 0);                    // press on the hovered one: nothing new
    r.row.mouseDrag (r.at (320.0f, 1));     // dragging over another row keeps the dragged one
    r.release (300.0f, 0);
    r.row.mouseMove (r.at (300.0f, 2, {})); // move to the room fader
    r.row.mouseExit (r.at (300.0f, 2, {})); // leave the row

    const std::vector<std::pair<int, bool>> expected { { 0, false }, { 2, false }, { -1, false } };
    EXPECT_EQ (reports, expected);

    // A press without hovering first reports the dragged fader.
    reports.clear();
    // Nothing is hovered, so the press itself makes fader 1 active, with the flag set. On release
    // the active fader falls back to the hovered one, which is none.
    r.press (300.0f, 1);
    r.release (300.0f, 1);
    const std::vector<std::pair<int, bool>> pressed { { 1, true }, { -1, false } };
    EXPECT_EQ (reports, pressed);
}

TEST (MicFaderRow, EachEditIsOneUndoStep)
{
    Row r;
    auto& undo = r.host.undoManager;
    // The starting values are flushed before the history is cleared, so that they cannot become an
    // undo step of their own.
    r.flush();
    undo.clearUndoHistory();

    r.press (100.0f, 0);
    r.row.mouseDrag (r.at (200.0f, 0));
    r.row.mouseDrag (r.at (250.0f, 0));
    r.release (250.0f, 0);
    // Each edit is flushed before the next begins, so the undo manager receives the drag and the
    // wheel step separately. The drag's three positions, ending at (250 - 72) / 5 - 60 = -24.4 dB,
    // count as one step.
    r.flush();
    const auto dragged = r.db (0);
    r.wheel (0, 0.25f);
    r.flush();
    EXPECT_NEAR (r.db (0), dragged + 1.0f, 0.051f);

    ASSERT_TRUE (undo.undo());
    // Undo changes the tree, and the flush settles tree and parameters before the value is read.
    r.flush();
    EXPECT_NEAR (r.db (0), dragged, 0.051f);
    ASSERT_TRUE (undo.undo());
    r.flush();
    EXPECT_FLOAT_EQ (r.db (0), 0.0f);
}

TEST (MicFaderRow, ReadoutNamesTheTouchedFader)
{
    Row r;
    std::vector<std::tuple<juce::String, juce::String, bool>> lines;
    r.row.readoutSink = [&] (const juce::String& label, const juce::String& value, bool active) { lines.emplace_back (label, value, active); };
    r.row.mouseMove (r.at (300.0f, 1, {}));
    r.row.mouseExit (r.at (300.0f, 1, {}));
    ASSERT_EQ (lines.size(), 2u);
    // The literal is split because a hex escape takes in every hex digit that follows, so the 1
    // and 0 of the number would be read as part of it.
    EXPECT_EQ (lines[0], std::make_tuple (juce::String ("overhead"), juce::String::fromUTF8 ("\xe2\x88\x92"
                                                                                             "10.0 dB"),
                                          false));
    // On leaving, the label stays and the value is empty.
    EXPECT_EQ (lines[1], std::make_tuple (juce::String ("overhead"), juce::String(), false));
}
