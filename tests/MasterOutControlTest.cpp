/*
 * Tests the master output control without a window: its layout, fader settings, undo and redo
 * buttons, readout reports and painted level meter. Master builds the control over its own
 * parameter host and collects what the readout sink receives, so a case acts on the control or on
 * the host and then looks at bounds, button states, reports or pixels. Button clicks arrive
 * through the message loop, which the undo case has to pump before it can see their effect.
 */
#include "ComponentProbes.h"
#include "ImageProbes.h"

#include "ui/editor/MasterOutControl.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/ValueTexts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Rect = juce::Rectangle<int>;

    // One call to the readout sink, kept whole so that an expectation can compare label, text and
    // active flag together.
    struct Report
    {
        juce::String label, value;
        bool active;
        bool operator== (const Report& o) const { return label == o.label && value == o.value && active == o.active; }
    };

    struct Master
    {
        explicit Master (bool withUndo = true) : control (host.parameters, withUndo ? &host.undoManager : nullptr)
        {
            control.setBounds (0, 0, 200, 95);
            control.readoutSink = [this] (const juce::String& l, const juce::String& v, bool a) { reports.push_back ({ l, v, a }); };
        }

        // The text is made from the parameter itself, through its 0 to 1 value, so no number
        // format is fixed here.
        juce::String gainText (float dB)
        {
            auto* gain = host.parameters.getParameter ("masterGain");
            return parameterDisplayText (*gain, gain->convertTo0to1 (dB));
        }

        Rect area (const char* name) const
        {
            for (const auto& a : control.hitAreas())
                if (a.name == name)
                    return a.bounds;
            // An unknown name gives an empty rectangle, which fails the comparison with a real
            // area.
            return {};
        }

        // The host is declared before the control because the control's constructor already takes
        // its parameters and undo manager; it is also destroyed after the control.
        TestSupport::ParameterHost host;
        MasterOutControl control;
        std::vector<Report> reports;
    };
}

TEST (MasterOutControl, LaysOutFaderMeterAndButtons)
{
    Master m;
    EXPECT_EQ (m.area ("fader"), Rect (0, 26, 123, 28));
    EXPECT_EQ (m.area ("meter"), Rect (0, 53, 123, 9));
    EXPECT_EQ (m.area ("undo"), Rect (141, 33, 28, 28));
    EXPECT_EQ (m.area ("redo"), Rect (172, 33, 28, 28));
    EXPECT_EQ (m.control.fader.getBounds(), m.area ("fader"));
    EXPECT_EQ (m.control.undoButton->getName(), "undo");
    EXPECT_EQ (m.control.undoButton->getTooltip(), "undo (ctrl+z)");
    EXPECT_EQ (m.control.redoButton->getTooltip(), "redo (ctrl+shift+z)");
    EXPECT_EQ (m.control.fader.getTooltip(), "master output gain");

    // Narrow: what does not fit gets nothing, never a negative size.
    for (const auto w : { 100, 59, 30, 0 })
    {
        m.control.setSize (w, 95);
        for (auto* c : m.control.getChildren())
        {
            EXPECT_GE (c->getWidth(), 0) << w;
            EXPECT_LE (c->getRight(), w) << w;
        }
        // The fader gets the width less 77, kept between 0 and 130: 200 gives 123, 100 gives 23,
        // and 59 or less gives 0.
        EXPECT_EQ (m.control.fader.getWidth(), std::max (0, std::min (w - 77, 130))) << w;
    }
}

TEST (MasterOutControl, FaderReturnsToZeroAndIsDrawnAsTheMasterFader)
{
    Master m;
    EXPECT_TRUE (m.control.fader.getProperties()[HouseProperties::masterFader]);
    EXPECT_TRUE (m.control.fader.isDoubleClickReturnEnabled());
    EXPECT_EQ (m.control.fader.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (m.control.fader.getVelocitySensitivity(), 0.2);
    EXPECT_EQ (m.control.fader.getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST (MasterOutControl, UndoAndRedoFollowTheHistory)
{
    Master m;
    m.control.updateUndoRedoButtons();
    EXPECT_FALSE (m.control.undoButton->isEnabled());
    EXPECT_FALSE (m.control.redoButton->isEnabled());

    m.host.undoManager.beginNewTransaction();
    m.host.set ("masterGain", -12.0f);
    m.host.parameters.copyState(); // flushes the tree, so that the history sees the change
    m.host.undoManager.beginNewTransaction();
    m.control.updateUndoRedoButtons();
    EXPECT_TRUE (m.control.undoButton->isEnabled());

    // An unchanged state sets nothing (and so repaints nothing).
    juce::Component parent;
    parent.addAndMakeVisible (m.control);
    {
        // The inner scope ends the record before the click below changes the button.
        ComponentProbes::ScopedRepaintRecord record (*m.control.undoButton);
        m.control.updateUndoRedoButtons();
        EXPECT_FALSE (record.repainted());
    }

    m.control.undoButton->triggerClick(); // clicks arrive asynchronously
    // updateUndoRedoButtons is not called here after the click, so the wait succeeds only if the
    // control refreshes its buttons itself.
    TestSupport::pumpMessagesUntil ([&] { return m.control.redoButton->isEnabled(); }, 500);
    EXPECT_FLOAT_EQ (m.host.value ("masterGain"), 0.0f);
    EXPECT_FALSE (m.control.undoButton->isEnabled());
    EXPECT_TRUE (m.control.redoButton->isEnabled());

    m.control.redoButton->triggerClick();
    TestSupport::pumpMessagesUntil ([&] { return m.control.undoButton->isEnabled(); }, 500);
    EXPECT_FLOAT_EQ (m.host.value ("masterGain"), -12.0f);

    // Without an undo manager both stay disabled.
    Master none (false);
    none.control.updateUndoRedoButtons();
    EXPECT_FALSE (none.control.undoButton->isEnabled());
    EXPECT_FALSE (none.control.redoButton->isEnabled());
}

TEST (MasterOutControl, ReadoutOnlyWhileTheFaderIsTouched)
{
    Master m;
    const auto enter = ComponentProbes::mouseAt (m.control, { 10.0f, 40.0f });

    m.control.mouseEnter (enter);
    ASSERT_EQ (m.reports.size(), 1u);
    EXPECT_EQ (m.reports[0], (Report { "out", m.gainText (0.0f), false }));

    // A value that arrives from elsewhere (an undo, a moment) reports nothing.
    m.reports.clear();
    m.host.set ("masterGain", -6.0f);
    EXPECT_TRUE (m.reports.empty());

    // A drag reports itself active; letting go away from the fader clears the line.
    m.control.fader.onDragStart();
    m.control.fader.onDragEnd();
    ASSERT_EQ (m.reports.size(), 2u);
    EXPECT_EQ (m.reports[0], (Report { "out", m.gainText (-6.0f), true }));
    EXPECT_EQ (m.reports[1], (Report { "out", "", false }));

    m.control.mouseExit (enter);
    EXPECT_EQ (m.reports.back(), (Report { "out", "", false }));

    // No sink: nothing, and no fault.
    m.control.readoutSink = nullptr;
    m.control.sendReadout (true);
    m.control.mouseExit (enter);
}

TEST (MasterOutControl, MeterBarsAndHeads)
{
    setResourceLookup (findNoResource); // fallback tracks: one-unit lines under the bars
    Master m;
    const auto meter = m.area ("meter");
    // The levels 0.89 and 0.8901 sit on either side of the change to red, and 0.89 itself is still
    // amber. 1.5 lies above full scale, where the bar stops at full width.
    const struct
    {
        float level;
        bool bar, red;
    } cases[] = {
        { 0.0001f, false, false },
        { 0.001f, false, false }, // −60 dB: no bar
        { 0.1f, true, false },    // −20 dB: two thirds
        { 0.89f, true, false },
        { 0.8901f, true, true },
        { 1.5f, true, true },
    };
    for (const auto& c : cases)
    {
        m.control.levelLeft = c.level;
        m.control.levelRight = 0.0f;
        const auto image = TestSupport::paintComponent (m.control);
        SCOPED_TRACE (c.level);
        const auto barRow = meter.getY() + 1;
        // A silent row may reach alpha 0x21 from its track, so only more than that counts as a
        // bar.
        EXPECT_EQ (ImageProbes::alphaAt (image, 0, barRow) > 0x21, c.bar);
        if (c.bar)
        {
            // The bar maps −60 to 0 dB onto 123 pixels: 0.1 is −20 dB, which gives 40 / 60 × 123 =
            // 82, and the head is read one pixel further, at 83.
            const auto f = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (c.level) + 60.0f) / 60.0f) * 123.0f;
            const auto head = image.getPixelAt (static_cast<int> (std::floor (f)) + 1, barRow);
            EXPECT_EQ (head.getAlpha(), 255);
            // 0x70 lies between the green parts of the two colours, 0x3a for red and 0x9e for
            // amber.
            EXPECT_EQ (head.getGreen() < 0x70, c.red); // red 0xb83a2a, amber 0xc99e63
        }
        EXPECT_LE (ImageProbes::maxAlpha (image, { 0, meter.getY() + 6, meter.getWidth(), 3 }), 0x21); // the right row is silent
    }
    // The lookup outlives this Master, so it is cleared here to keep the fallback out of later
    // cases.
    setResourceLookup (nullptr);
}
