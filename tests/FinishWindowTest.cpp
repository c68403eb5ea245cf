/*
 * Builds a FinishWindow on a parameter host inside a plain parent component and works it through
 * simulated clicks and drags. One test checks the layout in exact pixels, collapsed and with each
 * expandable row open; one checks that opening a row closes the other; the last goes through the
 * window's own spec tables and confirms that each control moves the parameter its entry names.
 * Rows share a limited height, so opening one shifts those below it, and tests that compare
 * positions collapse a row before opening the next.
 */
#include "ComponentProbes.h"
#include "TestSupport.h"

#include "ui/foundation/HoverAnimator.h"
#include "ui/windows/FinishWindow.h"

#include <gtest/gtest.h>

using namespace ComponentProbes;

namespace
{
    using R = juce::Rectangle<int>;

    // No test here moves this value, so whatever reads the foundation clock sees time standing
    // still and results do not depend on the machine's speed.
    juce::uint32 clockNow = 1'000'000;
    juce::uint32 testClock() { return clockNow; }

    struct FinishWindowTest : ::testing::Test
    {
        FinishWindowTest()
        {
            setFoundationClock (&testClock);
            // 1134 by 585 is the size the expected rectangles below are worked out for.
            face.setBounds (0, 0, 1134, 585);
            face.addChildComponent (window);
            window.setBounds (face.getLocalBounds());
        }
        ~FinishWindowTest() override { setFoundationClock (nullptr); }

        ModuleRow& row (int i) { return window.row (i); }
        // The rows are children of the card, so any row's parent is the card itself.
        juce::Component& panel() { return *row (0).getParentComponent(); }

        // The section headings in the card's units, in display order.
        std::vector<R> headings()
        {
            std::vector<R> result;
            // Hit areas come in the window's coordinates; whatever is neither "close" nor "card"
            // counts as a heading. Subtracting the card's position makes them comparable with the
            // row bounds.
            for (const auto& area : window.hitAreas())
                if (area.name != "close" && area.name != "card")
                    result.push_back (area.bounds - panel().getPosition());
            return result;
        }

        std::vector<int> rowTops()
        {
            std::vector<int> result;
            for (int i = 0; i < FinishWindow::rowCount; ++i)
                result.push_back (row (i).getY());
            return result;
        }

        void toggle (ModuleRow& r)
        {
            // The hit area is in the row's own coordinates, which is what click expects for a
            // component.
            const auto at = r.chevronHitArea.getCentre().toFloat();
            click (r, at.x, at.y);
        }

        // Presses a slider at its middle and drags it to nine tenths of its width.
        static void dragAcross (juce::Component& slider)
        {
            const auto y = static_cast<float> (slider.getHeight()) / 2.0f;
            const auto w = static_cast<float> (slider.getWidth());
            // The press in the middle keeps clear of the dot at the left edge, so it starts a drag
            // and does not mute.
            slider.mouseDown (mouseAt (slider, { w * 0.5f, y }, juce::ModifierKeys::leftButtonModifier));
            slider.mouseDrag (mouseAt (slider, { w * 0.9f, y }, juce::ModifierKeys::leftButtonModifier));
            slider.mouseUp (mouseAt (slider, { w * 0.9f, y }, juce::ModifierKeys::leftButtonModifier));
        }

        static void clickDot (juce::Component& slider) { click (slider, 4.0f, static_cast<float> (slider.getHeight()) / 2.0f); }

        // The host's 0 to 1 value, so that one expected figure fits parameters of different
        // ranges.
        float normalised (const char* id) { return host.parameters.getParameter (id)->getValue(); }

        TestSupport::ParameterHost host;
        juce::Component face;
        // Declared last: it needs the host's parameters when it is built and is destroyed before
        // both the host and its parent.
        FinishWindow window { host.parameters };
    };

    // Rows are 28 high and come in groups of 3, 3, 2 and 3. Each group starts 20 below the top of
    // its heading, and the next heading follows after a gap of 16: 132 + 28 + 16 = 176.
    const std::vector<int> collapsedTops { 76, 104, 132, 196, 224, 252, 316, 344, 408, 436, 464 };
    const std::vector<R> headings585 { { 28, 56, 508, 20 }, { 28, 176, 508, 20 }, { 28, 296, 508, 20 }, { 28, 388, 508, 20 } };
}

TEST_F (FinishWindowTest, LaysFourSectionsOutAndSqueezesAirWhenARowExpands)
{
    // The card is centred across: (1134 − 564) / 2 = 285.
    EXPECT_EQ (panel().getBounds(), R (285, 24, 564, 531));
    EXPECT_EQ (headings(), headings585);
    EXPECT_EQ (rowTops(), collapsedTops);
    for (int i = 0; i < FinishWindow::rowCount; ++i)
        EXPECT_EQ (row (i).getBounds(), R (28, collapsedTops[static_cast<size_t> (i)], 508, 28)) << i;
    // From the first heading's top at 56 to the last row's bottom at 464 + 28 = 492.
    EXPECT_EQ (window.contentHeight (0), 436);
    // In the editor's units (the face at its origin), as the scene descriptions give them.
    EXPECT_EQ (window.hitAreas()[2].bounds, R (313, 80, 508, 20));

    for (int expanded = 0; expanded < FinishWindow::rowCount; ++expanded)
    {
        if (row (expanded).details.empty())
            continue;
        SCOPED_TRACE (FinishWindow::rowSpecs[static_cast<size_t> (expanded)].label);
        toggle (row (expanded));
        ASSERT_TRUE (row (expanded).expanded);
        EXPECT_EQ (row (expanded).getHeight(), 62);
        EXPECT_EQ (window.contentHeight (0), 470);
        // The open row needs 470 but only 457 fit, so the last row gives up the missing 13: 28 −
        // 13 = 15. Its top still moves to 498, and 498 + 15 = 513 is the bottom checked next.
        EXPECT_EQ (row (FinishWindow::air).getHeight(), 15);
        EXPECT_EQ (row (FinishWindow::air).getBottom(), 457 + 56);
        // The rows below the expanded one move down by 34.
        for (int i = expanded + 1; i < FinishWindow::rowCount; ++i)
            EXPECT_EQ (row (i).getY(), collapsedTops[static_cast<size_t> (i)] + 34) << i;

        window.setBounds (0, 0, 1134, 650); // the keyboard hidden: everything fits
        EXPECT_EQ (panel().getBounds(), R (285, 24, 564, 592));
        EXPECT_EQ (row (FinishWindow::air).getHeight(), 28);
        EXPECT_EQ (row (FinishWindow::air).getY(), 464 + 34);
        // Back to the lower height, since the collapsed positions checked below and the next pass
        // count on it.
        window.setBounds (0, 0, 1134, 585);

        // Collapsing must restore the starting layout exactly; the next pass measures its shifts
        // from there.
        toggle (row (expanded));
        EXPECT_EQ (rowTops(), collapsedTops);
    }
}

TEST_F (FinishWindowTest, TheAccordionKeepsOneRowOpen)
{
    auto& delay = row (FinishWindow::delay);
    auto& filter = row (FinishWindow::filter);
    toggle (delay);
    EXPECT_TRUE (delay.expanded);
    EXPECT_EQ (delay.getHeight(), 62);
    EXPECT_TRUE (delay.details[0]->isVisible());

    // Opens a second row without closing the first by hand, so the window itself has to collapse
    // it and hide its details.
    toggle (filter);
    EXPECT_TRUE (filter.expanded);
    EXPECT_FALSE (delay.expanded);
    EXPECT_FALSE (delay.details[0]->isVisible());
    EXPECT_EQ (filter.getHeight(), 62);
    // Delay is back to 28 high but sits 34 lower, pushed down by the filter row open above it.
    EXPECT_EQ (delay.getBounds(), R (28, 224 + 34, 508, 28));
}

TEST_F (FinishWindowTest, EveryControlDrivesItsParameter)
{
    // Runs on across the rows and is not reset, since detailSpecs is one flat list in row order.
    size_t detailIndex = 0;
    for (int i = 0; i < FinishWindow::rowCount; ++i)
    {
        const auto& spec = FinishWindow::rowSpecs[static_cast<size_t> (i)];
        SCOPED_TRACE (spec.label);
        auto& r = row (i);
        EXPECT_EQ (r.getName(), spec.name);
        EXPECT_EQ (r.getTooltip(), spec.tooltip);
        EXPECT_EQ (r.mainSlider->getTooltip(), spec.tooltip);

        // The main slider: a drag to nine tenths of the way.
        host.set (spec.parameter, host.defaultOf (spec.parameter));
        dragAcross (*r.mainSlider);
        EXPECT_NEAR (normalised (spec.parameter), 0.9f, 0.02f);

        // The dot: the on-switch, else a mute, except on width.
        const bool hasSwitch = juce::String (spec.onSwitch).isNotEmpty();
        EXPECT_EQ (r.mainSlider->showsDot, i != FinishWindow::width);
        if (hasSwitch)
        {
            // The switch is flipped from whatever state it starts in; the level must still be at
            // 0.9 afterwards, or the dot would have muted as well.
            const auto before = host.value (spec.onSwitch);
            clickDot (*r.mainSlider);
            EXPECT_EQ (host.value (spec.onSwitch), 1.0f - before);
            EXPECT_NEAR (normalised (spec.parameter), 0.9f, 0.02f);
        }
        else if (r.mainSlider->showsDot)
        {
            clickDot (*r.mainSlider);
            EXPECT_EQ (normalised (spec.parameter), 0.0f);
        }

        // The details, in the table's order, shown by the chevron.
        if (! r.details.empty())
            toggle (r);
        for (auto& detail : r.details)
        {
            // Stops before the table is read past its end if the window built more details than it
            // lists.
            ASSERT_LT (detailIndex, FinishWindow::detailCount);
            const auto& d = FinishWindow::detailSpecs[detailIndex++];
            SCOPED_TRACE (d.parameter);
            EXPECT_EQ (d.row, i);
            ASSERT_TRUE (detail->isVisible());
            // The cast to a reference throws if a detail has no tooltip, so a control of the wrong
            // kind fails the test here.
            EXPECT_EQ (dynamic_cast<juce::SettableTooltipClient&> (*detail).getTooltip(), spec.tooltip);

            if (auto* slider = dynamic_cast<FillSlider*> (detail.get()))
            {
                ASSERT_NE (d.label, nullptr);
                EXPECT_EQ (slider->showsDot, d.showsDot);
                host.set (d.parameter, host.defaultOf (d.parameter));
                dragAcross (*slider);
                EXPECT_NEAR (normalised (d.parameter), 0.9f, 0.02f);
                if (d.showsDot)
                {
                    clickDot (*slider);
                    EXPECT_EQ (normalised (d.parameter), 0.0f);
                }
            }
            else
            {
                // A detail that is not a slider has to be a stepper; the table marks it with a
                // null label.
                auto* stepper = dynamic_cast<ChoiceStepper*> (detail.get());
                ASSERT_NE (stepper, nullptr);
                EXPECT_EQ (d.label, nullptr);
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (host.parameters.getParameter (d.parameter));
                ASSERT_NE (choice, nullptr);
                const auto before = choice->getIndex();
                // Five sixths of the width is the middle of the right third, where a click steps
                // forwards. The last choice wraps to the first: with three choices, index 2 goes
                // to (2 + 1) % 3 = 0.
                click (*stepper, stepper->getWidth() * 5.0f / 6.0f, stepper->getHeight() / 2.0f);
                EXPECT_EQ (choice->getIndex(), (before + 1) % choice->choices.size());
            }
        }
        if (r.expanded)
            toggle (r);
    }
    // Proves the other direction: no entry in the table was left without a control.
    EXPECT_EQ (detailIndex, FinishWindow::detailCount);

    EXPECT_EQ (row (FinishWindow::reverb).detailCaption, "amount lives on the face: space");
    EXPECT_FALSE (row (FinishWindow::air).showRule);
    EXPECT_TRUE (row (FinishWindow::tape).showRule);
}
