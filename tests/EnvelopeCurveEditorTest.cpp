/*
 * Tests the envelope editor by calling its handlers directly, without a window. The Envelope
 * fixture binds an editor to a parameter host, makes events at handle positions and reads the
 * parameters back. The tests go from the time scale and the curve's points to drags, clicks,
 * menus, wheel, keys and labels, then to text conversion, undo steps and missing parameters.
 * Handles depend on the current values and the time span, so a position is asked for just before
 * it is used. Drag, hover and selection are separate states, and several tests depend on which of
 * them is set.
 */
#include "ComponentProbes.h"
#include "TestSupport.h"

#include "core/ParameterIDs.h"
#include "ui/windows/EnvelopeCurveEditor.h"

#include <gtest/gtest.h>

#include <cmath>

// Reads state that the tests have no getter for. It stands outside the unnamed namespace, where it
// would be a different type from one that a header can name as a friend.
struct EnvelopeTestAccess
{
    static EnvelopeCurveEditor::Handle dragHandle (const EnvelopeCurveEditor& e) { return e.dragHandle; }
    static EnvelopeCurveEditor::Handle hoverHandle (const EnvelopeCurveEditor& e) { return e.hoverHandle; }
    static juce::Rectangle<int> tagArea (const EnvelopeCurveEditor& e, int column) { return e.tagAreas[static_cast<size_t> (column)]; }
};

namespace
{
    using Handle = EnvelopeCurveEditor::Handle;

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // A label is amber while its handle is hovered or dragged and has restText otherwise.
    const auto amber = juce::Colour (0xffc99e63);
    const auto restText = juce::Colour (0x8ce3cfa9);
    // In column order, the same as labelFor() and tagArea() count: 0 attack, 1 decay, 2 sustain, 3
    // release.
    const char* const envelopeIds[] = { ParameterIDs::attack, ParameterIDs::decay, ParameterIDs::sustain, ParameterIDs::release };

    // The editor at the response window's size (plot 280 × 128 at (6, 6)).
    struct Envelope
    {
        explicit Envelope (int w = 292, int h = 158)
        {
            editor.setBounds (0, 0, w, h);
            // copyState() flushes pending parameter values into the tree. Clearing the history
            // after it leaves nothing to undo; the other way round, the flush could add a step of
            // its own.
            host.parameters.copyState();
            host.undoManager.clearUndoHistory();
        }

        float value (const char* id) { return host.value (id); }
        juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = left, int clicks = 1)
        {
            return TestSupport::mouseEvent (editor, p, mods, clicks);
        }
        juce::Point<float> point (Handle h) { return editor.handlePosition (h); }
        // Presses at the handle's position for the current values, so no test has to work out
        // pixels.
        void press (Handle h, juce::ModifierKeys mods = left) { editor.mouseDown (at (point (h), mods)); }
        void drag (juce::Point<float> to, juce::ModifierKeys mods = left) { editor.mouseDrag (at (to, mods)); }
        // The release comes at (0, 0), far from where the drag stopped. Values checked after it
        // hold only because the release does not read its position.
        void release() { editor.mouseUp (at ({})); }
        void hover (juce::Point<float> p) { editor.mouseMove (at (p, {})); }
        void wheel (float deltaY, juce::ModifierKeys mods = {})
        {
            // The position is fixed and, at the defaults, outside the reach of the handles, so the
            // handle that moves is the one from the last hover().
            editor.mouseWheelMove (at ({ 100.0f, 50.0f }, mods), TestSupport::wheel (deltaY));
        }
        bool key (int code, juce::ModifierKeys mods = {}) { return editor.keyPressed (juce::KeyPress (code, mods, 0)); }
        // Notifies the label's listeners as an edit would, without opening a text editor.
        void type (int column, const juce::String& text) { editor.labelFor (column).setText (text, juce::sendNotification); }
        // Attack, decay and release are in seconds, the sustain from 0 to 1.
        void setAll (float a, float d, float s, float r)
        {
            host.set (ParameterIDs::attack, a);
            host.set (ParameterIDs::decay, d);
            host.set (ParameterIDs::sustain, s);
            host.set (ParameterIDs::release, r);
        }
        // The x of a point as a share of the plot's width.
        static float share (juce::Point<float> p) { return (p.x - 6.0f) / 280.0f; }

        // Must be declared before the editor, which is built on its parameters and has to go
        // first.
        TestSupport::ParameterHost host;
        EnvelopeCurveEditor editor { host.parameters };
    };

    constexpr float oneNotch = 50.0f / 256.0f; // one wheel notch as X11 reports it
}

TEST (EnvelopeMath, DisplayTimeRoundTripsAndKeepsZeroVisible)
{
    // A time of 0, or a negative one, is drawn at 0.65 of the cap, and the cap is drawn at itself.
    // Going back, whatever lies below 0.65 of the cap reads as 0.
    for (const auto cap : { EnvelopeCurveEditor::attackCap, EnvelopeCurveEditor::decayCap })
    {
        EXPECT_FLOAT_EQ (EnvelopeCurveEditor::toDisplayTime (0.0f, cap), 0.65f * cap);
        EXPECT_FLOAT_EQ (EnvelopeCurveEditor::toDisplayTime (cap, cap), cap);
        EXPECT_FLOAT_EQ (EnvelopeCurveEditor::toDisplayTime (-1.0f, cap), 0.65f * cap);
        EXPECT_FLOAT_EQ (EnvelopeCurveEditor::fromDisplayTime (0.3f * cap, cap), 0.0f);

        // Walks from 0 to three times the cap in steps of a hundredth of it. The display time must
        // rise strictly, or two times would share one place on the plot and the way back could not
        // tell them apart. Starting from -1 lets the first step pass.
        auto previous = -1.0f;
        for (int i = 0; i <= 300; ++i)
        {
            const auto t = static_cast<float> (i) * 0.01f * cap;
            const auto u = EnvelopeCurveEditor::toDisplayTime (t, cap);
            EXPECT_GT (u, previous) << t;
            EXPECT_NEAR (EnvelopeCurveEditor::fromDisplayTime (u, cap), t, 2.0e-5f * cap) << "cap " << cap << ", t " << t;
            previous = u;
        }
    }
}

TEST (EnvelopeMath, SpanAndPointsAtTheDefaultsAndTheRangeEnds)
{
    Envelope e;
    // Taken in seconds, the shares below put about 0.5 s between the decay's end and the sustain's
    // end, 0.096 × 5.245, and about 1.0 s after the release's end, 0.191 × 5.245.
    EXPECT_NEAR (e.editor.getTimeSpan(), 5.245f, 0.001f);
    const auto p = e.editor.computeCurvePoints();
    EXPECT_NEAR (Envelope::share (p.peak), 0.090f, 0.001f);
    EXPECT_NEAR (Envelope::share (p.decayEnd), 0.406f, 0.001f);
    EXPECT_NEAR (Envelope::share (p.sustainEnd), 0.502f, 0.001f);
    EXPECT_NEAR (Envelope::share (p.releaseEnd), 0.809f, 0.001f);
    EXPECT_EQ (p.start, juce::Point<float> (6.0f, 134.0f));
    EXPECT_FLOAT_EQ (p.peak.y, 6.0f);
    // The plot's bottom is at 6 + 128 = 134, so a sustain of 0.6 lies 76.8 px above it, at y 57.2.
    EXPECT_NEAR ((134.0f - p.decayEnd.y) / 128.0f, 0.6f, 1e-5f);
    EXPECT_FLOAT_EQ (p.releaseEnd.y, 134.0f);

    // What scripts click: a box the hit radius around each handle.
    const auto areas = e.editor.hitAreas();
    // Peak, decay's end and release's end can be grabbed; the curve's start and the sustain's end
    // cannot.
    ASSERT_EQ (areas.size(), 3u);
    EXPECT_EQ (areas[1].first, "decayEnd");
    EXPECT_EQ (areas[1].second.getCentre(), p.decayEnd.roundToInt());
    // 28 wide is a reach of 14 to either side.
    EXPECT_EQ (areas[1].second.getWidth(), 28);

    e.setAll (0.001f, 0.01f, 0.0f, 0.01f);
    EXPECT_NEAR (e.editor.getTimeSpan(), 4.583f, 0.001f);
    e.setAll (2.0f, 5.0f, 1.0f, 5.0f);
    // This is 2 + 5 + 5 s for the three times and the same 1.5 s of sustain and margin as at the
    // defaults.
    EXPECT_NEAR (e.editor.getTimeSpan(), 13.5f, 0.001f);

    // An attack of 0 in display keeps 0.65 × 0.7.
    EXPECT_NEAR (EnvelopeCurveEditor::toDisplayTime (0.0f, EnvelopeCurveEditor::attackCap), 0.455f, 1e-6f);
}

TEST (EnvelopeMath, EmptyPlotPutsEveryPointInTheCorner)
{
    // 12 wide leaves nothing between the margins of 6. 30 high leaves nothing either, as the plot
    // is 30 lower than the editor, 158 against 128.
    for (const auto& size : { juce::Point<int> (12, 158), juce::Point<int> (292, 30) })
    {
        Envelope e (size.x, size.y);
        const auto p = e.editor.computeCurvePoints();
        for (auto point : { p.start, p.peak, p.decayEnd, p.sustainEnd, p.releaseEnd })
            EXPECT_EQ (point, juce::Point<float>());
    }

    // No width reads display time 0: the range's start.
    Envelope thin (12, 158);
    // The handles all lie at (0, 0) here. The press takes the peak, as the attack moving from
    // 0.015 shows.
    thin.press (Handle::peak);
    thin.drag ({ 200.0f, 10.0f });
    thin.release();
    EXPECT_FLOAT_EQ (thin.value (ParameterIDs::attack), 0.001f);
}

TEST (EnvelopeDrag, TheSpanHoldsDuringADragAndFollowsAtTheRelease)
{
    Envelope e;
    const auto span = e.editor.getTimeSpan();
    const auto before = e.editor.computeCurvePoints();

    e.press (Handle::releaseEnd);
    EXPECT_EQ (EnvelopeTestAccess::dragHandle (e.editor), Handle::releaseEnd);
    e.drag (before.releaseEnd + juce::Point<float> (40.0f, 0.0f));
    EXPECT_GT (e.value (ParameterIDs::release), 0.4f);
    // With a span that followed the value, the same pointer position would mean another time at
    // each step of the drag. It is held until the release, so the other points stand still as
    // well.
    EXPECT_FLOAT_EQ (e.editor.getTimeSpan(), span);
    const auto during = e.editor.computeCurvePoints();
    EXPECT_FLOAT_EQ (during.peak.x, before.peak.x);
    EXPECT_FLOAT_EQ (during.decayEnd.x, before.decayEnd.x);
    EXPECT_NEAR (during.releaseEnd.x, before.releaseEnd.x + 40.0f, 0.6f); // the release snaps to 10 ms

    e.release();
    EXPECT_GT (e.editor.getTimeSpan(), span);
    EXPECT_LT (e.editor.computeCurvePoints().peak.x, before.peak.x); // the whole curve rescaled
    EXPECT_EQ (EnvelopeTestAccess::dragHandle (e.editor), Handle::none);
}

TEST (EnvelopeDrag, EachHandleMovesItsOwnParametersWithinTheirRanges)
{
    Envelope e;
    // The peak far left gives the smallest attack, far right the largest.
    e.press (Handle::peak);
    // One pixel into the plot is about 0.019 s of display time, well below the 0.455 that stands
    // for an attack of 0, so the range's lower end applies.
    e.drag ({ 7.0f, 6.0f });
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::attack), 0.001f);
    e.drag ({ 5000.0f, 6.0f });
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::attack), 2.0f);
    e.release();

    // The decay's end: decay across, sustain up; the level clamps at the plot's edges.
    e.setAll (0.015f, 0.5f, 0.6f, 0.4f);
    const auto d = e.point (Handle::decayEnd);
    e.press (Handle::decayEnd);
    // x stays on the handle, so the decay must read back as 0.5 after its trip through the display
    // scale. y is 50 px above the plot.
    e.drag ({ d.x, 6.0f - 50.0f });
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::sustain), 1.0f);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::decay), 0.5f);
    // (134 - 70) / 128 = 0.5.
    e.drag ({ d.x, 70.0f });
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::sustain), 0.5f);
    e.drag ({ d.x, 500.0f });
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::sustain), 0.0f);
    e.release();
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::attack), 0.015f);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::release), 0.4f);
}

TEST (EnvelopeDrag, FineDragAddsAFifthOfTheDisplayTimeToThePressValue)
{
    Envelope e;
    const auto span = e.editor.getTimeSpan();
    const auto d = e.point (Handle::decayEnd);
    const auto fine = left.withFlags (juce::ModifierKeys::shiftModifier);
    e.press (Handle::decayEnd);
    e.drag (d + juce::Point<float> (28.0f, -12.8f), fine);
    // 28 px of 280 is a tenth of the span; a fifth of it is added in seconds.
    EXPECT_NEAR (e.value (ParameterIDs::decay), 0.5f + 0.1f * span / 5.0f, 0.006f);
    // 12.8 px up is a tenth of the plot's height; a fifth of that adds 0.02 to 0.6.
    EXPECT_NEAR (e.value (ParameterIDs::sustain), 0.62f, 1e-5f);
    e.release();
}

TEST (EnvelopePointer, PressesOnHandlesEmptySpaceAndWithAlt)
{
    Envelope e;
    // Both parameters of this handle are counted, since a host has to see a begin and an end for
    // each of them.
    ComponentProbes::GestureCounter decay (*e.host.parameters.getParameter (ParameterIDs::decay));
    ComponentProbes::GestureCounter sustain (*e.host.parameters.getParameter (ParameterIDs::sustain));

    // Empty space: nothing, with or without alt.
    for (const auto mods : { left, left.withFlags (juce::ModifierKeys::altModifier) })
    {
        e.editor.mouseDown (e.at ({ 250.0f, 20.0f }, mods));
        e.editor.mouseUp (e.at ({ 250.0f, 20.0f }, mods));
    }
    EXPECT_EQ (decay.begun + sustain.begun, 0);
    EXPECT_EQ (e.editor.getSelectedHandle(), Handle::none);

    // Alt on the decay's end: decay and then sustain back to their defaults, a gesture each.
    e.setAll (0.2f, 2.0f, 0.3f, 1.0f);
    e.press (Handle::decayEnd, left.withFlags (juce::ModifierKeys::altModifier));
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::decay), 0.5f);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::sustain), 0.6f);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::attack), 0.2f);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::release), 1.0f);
    EXPECT_EQ (decay.begun, 1);
    EXPECT_EQ (sustain.begun, 1);
    EXPECT_EQ (EnvelopeTestAccess::dragHandle (e.editor), Handle::none);
    e.release();

    // A plain press opens both gestures until the release.
    e.press (Handle::decayEnd);
    // The alt press already made one complete gesture. Two begun and one ended therefore means
    // that the second is open.
    EXPECT_EQ (decay.begun, 2);
    EXPECT_EQ (sustain.begun, 2);
    EXPECT_EQ (decay.ended, 1);
    e.release();
    EXPECT_EQ (decay.ended, 2);
    EXPECT_EQ (sustain.ended, 2);
    EXPECT_EQ (e.editor.getSelectedHandle(), Handle::decayEnd);
}

TEST (EnvelopePointer, PopupPressesNeitherDragNorReset)
{
    Envelope e;
    ComponentProbes::GestureCounter attack (*e.host.parameters.getParameter (ParameterIDs::attack));
    // A right press and a left press with ctrl are both treated as a request for the menu.
    for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), left.withFlags (juce::ModifierKeys::ctrlModifier) })
    {
        e.press (Handle::peak, mods);
        EXPECT_EQ (EnvelopeTestAccess::dragHandle (e.editor), Handle::none);
        // A drag after such a press must have no handle to move, or the attack would leave 0.015.
        e.drag ({ 200.0f, 6.0f }, mods);
        e.release();
        // Closes the menu that the press may have opened before the next pass starts.
        juce::PopupMenu::dismissAllActiveMenus();
    }
    EXPECT_EQ (attack.begun, 0);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::attack), 0.015f);
}

TEST (EnvelopeMenu, ItemsPerHandleAndWhatTheyReset)
{
    // One row for each handle and one for empty space, where the menu has no item for a single
    // handle.
    struct Case
    {
        Handle handle;
        juce::StringArray items;
        std::vector<bool> resetsColumn; // attack, decay, sustain, release
    };
    const Case cases[] = {
        { Handle::peak, { "envelope", "reset attack", "reset all" }, { true, false, false, false } },
        { Handle::decayEnd, { "envelope", "reset decay and sustain", "reset all" }, { false, true, true, false } },
        { Handle::releaseEnd, { "envelope", "reset release", "reset all" }, { false, false, false, true } },
        { Handle::none, { "envelope", "reset all" }, { false, false, false, false } },
    };
    // None of these equals its default, so a reset and a value left alone can be told apart in
    // each column.
    const float moved[] = { 0.2f, 2.0f, 0.3f, 1.0f };
    const float defaults[] = { 0.015f, 0.5f, 0.6f, 0.4f };

    for (const auto& c : cases)
    {
        Envelope e;
        juce::StringArray texts;
        const auto menu = e.editor.makeContextMenu (c.handle);
        // Separators have no text to compare, so they are skipped; the heading "envelope" is an
        // item and is counted.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);
        EXPECT_EQ (texts, c.items) << c.handle;

        e.setAll (moved[0], moved[1], moved[2], moved[3]);
        // With no handle this must change nothing, which is why the last row has four times false.
        e.editor.handleMenuResult (c.handle, EnvelopeCurveEditor::resetHandleItem);
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ (e.value (envelopeIds[column]), c.resetsColumn[static_cast<size_t> (column)] ? defaults[column] : moved[column])
                << c.handle << " column " << column;

        // 0 is the result JUCE gives for a menu closed without a choice.
        e.editor.handleMenuResult (c.handle, 0);
        e.editor.handleMenuResult (c.handle, EnvelopeCurveEditor::resetAllItem);
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ (e.value (envelopeIds[column]), defaults[column]);
    }
}

TEST (EnvelopePointer, DoubleClickAnywhereResetsAllToTheDefaults)
{
    // The negative point is a marker for the peak, whose position is known only once an editor
    // exists.
    for (const auto where : { juce::Point<float> (250.0f, 20.0f), juce::Point<float> (-1.0f, -1.0f) })
    {
        Envelope e;
        e.setAll (0.2f, 2.0f, 0.3f, 1.0f);
        const auto p = where.x < 0.0f ? e.point (Handle::peak) : where;
        // The framework's order: the second press and release, then the double-click.
        e.editor.mouseDown (e.at (p, left, 2));
        e.editor.mouseUp (e.at (p, left, 2));
        e.editor.mouseDoubleClick (e.at (p, left, 2));
        EXPECT_FLOAT_EQ (e.value (ParameterIDs::attack), 0.015f);
        EXPECT_FLOAT_EQ (e.value (ParameterIDs::decay), 0.5f);
        EXPECT_FLOAT_EQ (e.value (ParameterIDs::sustain), 0.6f);
        EXPECT_FLOAT_EQ (e.value (ParameterIDs::release), 0.4f);
    }
}

TEST (EnvelopeWheelAndKeys, WheelMovesTheHoveredHandlesTimeOnly)
{
    Envelope e;
    // A wheel turn needs a hovered handle; the editor does not fall back on one of its own.
    e.wheel (1.0f); // nothing hovered
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::decay), 0.5f);

    e.hover (e.point (Handle::decayEnd));
    EXPECT_EQ (EnvelopeTestAccess::hoverHandle (e.editor), Handle::decayEnd);
    e.wheel (oneNotch);
    // A notch is 1 % of the range: 0.0499 s, snapped to 10 ms; the sustain stays.
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::decay), 0.55f);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::sustain), 0.6f);
    e.wheel (-oneNotch, juce::ModifierKeys::shiftModifier);
    // With shift the step is a fifth: about 0.01 s off 0.55.
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::decay), 0.54f);

    e.hover (e.point (Handle::peak));
    e.wheel (oneNotch);
    // A hundredth of the attack's range of 1.999 s is about 0.02 s, which the tolerance around
    // 0.0345 takes in.
    EXPECT_NEAR (e.value (ParameterIDs::attack), 0.015f + 0.0195f, 0.0006f);

    // Nothing while a drag runs.
    e.press (Handle::peak);
    const auto attack = e.value (ParameterIDs::attack);
    e.wheel (oneNotch);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::attack), attack);
    e.release();
}

TEST (EnvelopeWheelAndKeys, ArrowsActOnTheLastDraggedHandle)
{
    Envelope e;
    // False hands the key on, in JUCE, to the parent component.
    EXPECT_FALSE (e.key (juce::KeyPress::rightKey)); // nothing selected yet

    e.press (Handle::peak);
    EXPECT_FALSE (e.key (juce::KeyPress::rightKey)); // dragging
    // The selection outlives the drag, and the arrows work from here on.
    e.release();
    EXPECT_TRUE (e.key (juce::KeyPress::rightKey));
    // An arrow moves a time by 5 % of its range, here 0.05 × 1.999 s.
    EXPECT_NEAR (e.value (ParameterIDs::attack), 0.015f + 0.09995f, 0.0006f);
    // The peak has no level to move, so up and down are not taken.
    EXPECT_FALSE (e.key (juce::KeyPress::upKey));
    EXPECT_FALSE (e.key (juce::KeyPress::downKey));
    EXPECT_FALSE (e.key ('a'));

    e.press (Handle::decayEnd);
    e.release();
    EXPECT_TRUE (e.key (juce::KeyPress::upKey));
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::sustain), 0.65f);
    EXPECT_TRUE (e.key (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier));
    // With ctrl the level moves by 0.01 instead of 0.05, a fifth of the step.
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::sustain), 0.64f);
    EXPECT_TRUE (e.key (juce::KeyPress::leftKey));
    // 5 % of 4.99 s is 0.2495, and 0.2505 goes to 0.25 on the 10 ms grid.
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::decay), 0.25f);
    // Far more steps than the range has, so the value must stop at its lower end.
    for (int i = 0; i < 30; ++i)
        e.key (juce::KeyPress::leftKey);
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::decay), 0.01f);

    e.press (Handle::releaseEnd);
    e.release();
    EXPECT_TRUE (e.key (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier));
    // 0.4 s and a fifth of 0.2495 s, 0.0499, on the 10 ms grid.
    EXPECT_FLOAT_EQ (e.value (ParameterIDs::release), 0.45f);
    EXPECT_FALSE (e.key (juce::KeyPress::upKey));
}

TEST (EnvelopeLabels, LayoutTextsAndHighlight)
{
    Envelope e;
    EXPECT_EQ (e.editor.labelFor (0).getText(), "15 ms");
    EXPECT_EQ (e.editor.labelFor (1).getText(), "500 ms");
    EXPECT_EQ (e.editor.labelFor (2).getText(), "60%");
    EXPECT_EQ (e.editor.labelFor (3).getText(), "400 ms");
    // Four columns share the plot's 280 px, 70 each: 10 for the letter and 60 for the label.
    // Column 0 starts at x 6, so its label starts at 16; column 3 starts at 216 and its label at
    // 226.
    EXPECT_EQ (e.editor.labelFor (0).getBounds(), juce::Rectangle<int> (16, 140, 60, 18));
    EXPECT_EQ (e.editor.labelFor (3).getBounds(), juce::Rectangle<int> (226, 140, 60, 18));
    EXPECT_EQ (EnvelopeTestAccess::tagArea (e.editor, 2), juce::Rectangle<int> (146, 140, 10, 18));
    EXPECT_EQ (e.editor.labelFor (2).getName(), "sustainLabel");

    // Reads the colours afresh on each call, so one check after each pointer step shows the
    // current highlight.
    const auto colours = [&] {
        std::vector<juce::Colour> c;
        for (int column = 0; column < 4; ++column)
            c.push_back (e.editor.labelFor (column).findColour (juce::Label::textColourId));
        return c;
    };
    EXPECT_EQ (colours(), (std::vector { restText, restText, restText, restText }));
    e.hover (e.point (Handle::decayEnd));
    // This handle sets two values, so two labels light up.
    EXPECT_EQ (colours(), (std::vector { restText, amber, amber, restText }));
    e.hover ({ 250.0f, 20.0f });
    EXPECT_EQ (colours(), (std::vector { restText, restText, restText, restText }));
    e.press (Handle::releaseEnd);
    // The pointer leaves during the drag. The dragged handle keeps its highlight, which goes at
    // the release because nothing is hovered by then.
    e.editor.mouseExit (e.at ({ 400.0f, 20.0f }));
    EXPECT_EQ (colours(), (std::vector { restText, restText, restText, amber }));
    e.release();
    EXPECT_EQ (colours(), (std::vector { restText, restText, restText, restText }));

    // 52 wide: columns of 10, all letter and no label.
    Envelope narrow (52, 158);
    EXPECT_EQ (EnvelopeTestAccess::tagArea (narrow.editor, 1), juce::Rectangle<int> (16, 140, 10, 18));
    EXPECT_EQ (narrow.editor.labelFor (1).getWidth(), 0);
}

// Below a second the text is in whole milliseconds, above it in tenths of a second. 0.9995 would
// round to 1000 ms, so it is shown as "1.0 s". Ties go to the even digit: 12.5 ms gives 12 and
// 1.25 s gives 1.2.
TEST (EnvelopeText, FormatTime)
{
    // clang-format off
    const std::pair<double, const char*> cases[] = {
        { 0.001, "1 ms" }, { 0.015, "15 ms" }, { 0.5, "500 ms" }, { 0.9995, "1.0 s" },
        { 0.0125, "12 ms" }, { 1.25, "1.2 s" }, { 2.0, "2.0 s" }, { 5.0, "5.0 s" },
    };
    // clang-format on
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (EnvelopeCurveEditor::formatTime (seconds), text) << seconds;
    EXPECT_EQ (EnvelopeCurveEditor::formatLevel (0.6f), "60%");
}

// The second argument comes back for blank text. Among the bare numbers, 11 and 250 are
// milliseconds while 10 is still seconds; a unit decides otherwise, and an unknown one such as "x"
// is ignored. Text without a number gives 0, as does 1e39, which is too large for a float. Nothing
// is clamped here: "-3" stays -3 and a level of "150" is 1.5, so the caller has to apply the
// range.
TEST (EnvelopeText, ParseTime)
{
    // clang-format off
    const std::pair<const char*, float> cases[] = {
        { "250", 0.25f }, { "11", 0.011f }, { "10", 10.0f }, { "80 ms", 0.08f }, { "80ms", 0.08f }, { " 80 MS ", 0.08f },
        { "0.08", 0.08f }, { "1.5s", 1.5f }, { "1.5 sec", 1.5f }, { "1.5 seconds", 1.5f }, { "-3", -3.0f }, { "abc", 0.0f },
        { "2.5x", 2.5f }, { "", 0.7f }, { "   ", 0.7f },
        // Not finite: no number.
        { "inf", 0.0f }, { "-inf", 0.0f }, { "infinity s", 0.0f }, { "nan", 0.0f }, { "1e39", 0.0f }, { "1e39 ms", 0.0f },
    };
    // clang-format on
    for (const auto& [text, seconds] : cases)
        EXPECT_FLOAT_EQ (EnvelopeCurveEditor::parseTime (text, 0.7f), seconds) << text;

    // clang-format off
    const std::pair<const char*, float> levels[] = {
        { "75", 0.75f }, { "75%", 0.75f }, { "0.75", 0.75f }, { " 75 % ", 0.75f }, { "1%", 0.01f }, { "150", 1.5f }, { "", 0.3f },
        { "inf", 0.0f }, { "inf%", 0.0f }, { "nan", 0.0f }, { "1e39", 0.0f },
    };
    // clang-format on
    for (const auto& [text, level] : levels)
        EXPECT_FLOAT_EQ (EnvelopeCurveEditor::parseLevel (text, 0.3f), level) << text;
}

// Parsing, clamping and the parameter's grid follow one another: "10" in the attack is 10 s and
// stops at 2 s, and "11" in the release is 0.011 s and snaps to 0.01. Blank text keeps the current
// value.
TEST (EnvelopeText, TypedValuesAreClampedAndShownInTheirOwnForm)
{
    struct Case
    {
        int column;
        const char* typed;
        float value;
        const char* shown;
    };
    const Case cases[] = {
        { 0, "250", 0.25f, "250 ms" },
        { 0, "10", 2.0f, "2.0 s" },
        { 1, "10", 5.0f, "5.0 s" },
        { 0, "11", 0.011f, "11 ms" },
        { 3, "11", 0.01f, "10 ms" }, // on the release's 10 ms grid
        { 0, "abc", 0.001f, "1 ms" },
        { 1, "-3", 0.01f, "10 ms" },
        { 2, "150", 1.0f, "100%" },
        { 2, "75%", 0.75f, "75%" },
        { 0, "0.015", 0.015f, "15 ms" }, // unchanged: the text still shows in its own form
        { 3, "", 0.4f, "400 ms" },
        // Infinity is no number: the range's start, not its end.
        { 0, "inf", 0.001f, "1 ms" },
        { 1, "inf", 0.01f, "10 ms" },
        { 2, "inf", 0.0f, "0%" },
        { 3, "inf", 0.01f, "10 ms" },
    };
    for (const auto& c : cases)
    {
        // A new fixture for each row, so the defaults apply and no earlier entry affects the
        // result.
        Envelope e;
        e.type (c.column, c.typed);
        EXPECT_NEAR (e.value (envelopeIds[c.column]), c.value, 1e-5f) << c.typed;
        // The label must be rewritten even where the value stays the same, as no parameter change
        // would prompt it then.
        EXPECT_EQ (e.editor.labelFor (c.column).getText(), c.shown) << c.typed;
    }
}

// Without an undo manager on the curves' attachments their changes joined whatever step was open.
TEST (EnvelopeUndo, EveryEditIsAnUndoStepOfItsOwn)
{
    // `id` names one parameter that the edit is sure to change; it stands for the whole edit in
    // the checks.
    struct Edit
    {
        const char* name;
        std::function<void (Envelope&)> apply;
        const char* id;
    };
    const Edit edits[] = {
        { "drag", [] (Envelope& e) {
             e.press (Handle::releaseEnd);
             e.drag (e.point (Handle::releaseEnd) + juce::Point<float> (30.0f, 0.0f));
             e.host.parameters.copyState(); // the tree's timer flushes during a drag
             // The handle's position is asked for again after the first move, so this goes 10 px
             // further instead of back.
             e.drag (e.point (Handle::releaseEnd) + juce::Point<float> (10.0f, 0.0f));
             e.release();
         },
          ParameterIDs::release },
        { "typed label", [] (Envelope& e) { e.type (0, "250"); }, ParameterIDs::attack },
        { "alt-click", [] (Envelope& e) { e.press (Handle::peak, left.withFlags (juce::ModifierKeys::altModifier)); }, ParameterIDs::attack },
        { "menu", [] (Envelope& e) { e.editor.handleMenuResult (Handle::none, EnvelopeCurveEditor::resetAllItem); }, ParameterIDs::attack },
        { "wheel", [] (Envelope& e) {
             e.hover (e.point (Handle::peak));
             e.wheel (1.0f);
         },
          ParameterIDs::attack },
    };
    for (const auto& edit : edits)
    {
        Envelope e;
        // These two edits reset to the defaults, so from a fresh fixture they would change
        // nothing. The attack is moved to 0.3 first and flushed to the tree before the fader's
        // step.
        if (std::string (edit.name) == "alt-click" || std::string (edit.name) == "menu")
        {
            e.setAll (0.3f, 0.5f, 0.6f, 0.4f);
            e.host.parameters.copyState();
        }
        const auto before = e.value (edit.id);

        // A fader change, made as every control of the house makes one.
        auto* gain = e.host.parameters.getParameter (ParameterIDs::masterGain);
        juce::ParameterAttachment fader (*gain, nullptr, &e.host.undoManager);
        fader.setValueAsCompleteGesture (-6.0f);
        e.host.parameters.copyState();

        edit.apply (e);
        // The tree takes parameter values up on a flush, so without this the undo manager might
        // not yet hold the edit.
        e.host.parameters.copyState();
        // An edit without effect would make the undo checks below meaningless, so the test stops
        // here.
        ASSERT_NE (e.value (edit.id), before) << edit.name;

        e.host.undoManager.undo();
        EXPECT_FLOAT_EQ (e.value (edit.id), before) << edit.name;
        // The first undo may take back the edit alone. Had the edit joined the open step, the gain
        // would return to 0 together with it.
        EXPECT_FLOAT_EQ (e.value (ParameterIDs::masterGain), -6.0f) << edit.name;
        e.host.undoManager.undo();
        EXPECT_FLOAT_EQ (e.value (ParameterIDs::masterGain), 0.0f) << edit.name;
    }
}

TEST (EnvelopeFaults, MissingParametersAndADrawnAwayEditor)
{
    // A tree without the envelope: nothing bound, nothing written, nothing fails.
    TestSupport::ParameterHost host (TestSupport::fixtureLayout());
    EnvelopeCurveEditor editor (host.parameters);
    editor.setBounds (0, 0, 292, 158);
    // The curve still has points to press on without its parameters, so the whole pointer path
    // below is run.
    const auto peak = editor.computeCurvePoints().peak;
    editor.mouseDown (TestSupport::mouseEvent (editor, peak, left));
    editor.mouseDrag (TestSupport::mouseEvent (editor, peak + juce::Point<float> (30.0f, 0.0f), left));
    editor.mouseUp (TestSupport::mouseEvent (editor, peak, left));
    // The press on the peak came before this, yet the arrow is refused because there is no attack
    // to move.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    editor.labelFor (0).setText ("250", juce::sendNotification);
    editor.handleMenuResult (EnvelopeCurveEditor::peak, EnvelopeCurveEditor::resetAllItem);
    EXPECT_FALSE (TestSupport::paintComponent (editor).isNull());

    // Destroyed in the middle of a drag: the gestures end.
    TestSupport::ParameterHost full;
    // The counter and its host stand outside the inner block, so they are still there to see the
    // gesture end when the editor is destroyed.
    ComponentProbes::GestureCounter decay (*full.parameters.getParameter (ParameterIDs::decay));
    {
        EnvelopeCurveEditor e (full.parameters);
        e.setBounds (0, 0, 292, 158);
        e.mouseDown (TestSupport::mouseEvent (e, e.computeCurvePoints().decayEnd, left));
        EXPECT_EQ (decay.begun, 1);
    }
    EXPECT_EQ (decay.ended, 1);
}
