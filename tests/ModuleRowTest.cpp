/*
 * Checks a row of controls through its member state: the rectangles it lays out, the pixels it
 * paints, and what clicks do to parameters and to the expanded flag. The fixture builds the two
 * usual rows, a stepper and a slider with details, on the parameters of one host. Time comes from
 * a counter that moves when a test moves it, so a fade can be examined partway without waiting.
 * Paint checks mostly ask whether a small rectangle holds any alpha, which tells drawn from blank
 * without fixing the artwork.
 */
#include "ComponentProbes.h"
#include "ImageProbes.h"
#include "TestSupport.h"

#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/ModuleRow.h"

#include <gtest/gtest.h>

using namespace ComponentProbes;
using namespace ImageProbes;

namespace
{
    // Not reset between tests, so compare times with a start read in the same test, never with
    // 5000.
    juce::uint32 clockNow = 5000;
    juce::uint32 testClock() { return clockNow; }

    using R = juce::Rectangle<int>;

    struct ModuleRowTest : ::testing::Test
    {
        TestSupport::ParameterHost host;

        // The clock is a process-wide hook, so the destructor has to take it out again or later
        // tests would run on this frozen counter.
        ModuleRowTest() { setFoundationClock (&testClock); }
        ~ModuleRowTest() override { setFoundationClock (nullptr); }

        std::unique_ptr<ModuleRow> stepperRow (int width = 314, int height = 42)
        {
            auto row = std::make_unique<ModuleRow> (host.parameters, ModuleRow::Kind::choiceStepper, "lidPosition", "Lid", "", "");
            row->setBounds (0, 0, width, height);
            return row;
        }

        // Takes at most 3 details, the length of ids; a larger count would read past the array.
        std::unique_ptr<ModuleRow> reverbRow (int details, juce::String caption = {})
        {
            auto row = std::make_unique<ModuleRow> (host.parameters, ModuleRow::Kind::fillSlider, "reverbMix", "Reverb", "", "");
            const char* ids[] = { "reverbSize", "reverbDamping", "delayMix" };
            for (int i = 0; i < details; ++i)
                row->addDetailSlider (ids[i], ids[i], false);
            row->detailCaption = caption;
            row->setBounds (0, 0, 314, 76);
            row->setExpanded (true);
            // The bounds were set while the row was still collapsed, so the layout is run again
            // now that it is expanded.
            row->resized();
            return row;
        }
    };
}

TEST_F (ModuleRowTest, LayoutInWholePixels)
{
    // Across the 314 pixels, the main area takes 300 and the chevron 14. The hit area is a 28
    // pixel square around the chevron's centre at (307, 21), so it reaches 7 pixels beyond the
    // row's right edge.
    auto row = stepperRow();
    EXPECT_EQ (row->labelArea, R (22, 8, 128, 26));
    EXPECT_EQ (row->mainStepper->getBounds(), R (150, 8, 142, 26));
    EXPECT_EQ (row->mainArea, R (0, 8, 300, 26));
    EXPECT_EQ (row->chevronZone, R (300, 8, 14, 26));
    EXPECT_EQ (row->chevronHitArea, R (293, 7, 28, 28));
    EXPECT_EQ (row->label, "lid");

    row->makeCompact();
    row->setSize (314, 28);
    EXPECT_EQ (row->mainArea, R (0, 1, 300, 26));
    EXPECT_EQ (row->chevronHitArea, R (293, 0, 28, 28));

    struct Case
    {
        int details;
        const char* caption;
        std::vector<R> cells;
        R caption_;
    };
    // Gaps are 16 pixels and fractions are dropped: three details give (300 - 32) / 3 = 89,
    // leaving one pixel over. A caption counts as two shares, so two details with one give (300 -
    // 32) / 4 = 67 each and 134 for the caption.
    for (const auto& c : { Case { 3, "", { R (0, 42, 89, 26), R (105, 42, 89, 26), R (210, 42, 89, 26) }, R() },
                           Case { 1, "", { R (0, 42, 300, 26) }, R() },
                           Case { 2, "root", { R (0, 42, 67, 26), R (83, 42, 67, 26) }, R (166, 42, 134, 26) } })
    {
        auto r = reverbRow (c.details, c.caption);
        EXPECT_EQ (r->mainSlider->getBounds(), R (0, 8, 300, 26));
        for (size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ (r->details[i]->getBounds(), c.cells[i]) << c.details << " " << i;
        EXPECT_EQ (r->captionArea, c.caption_) << c.details;
    }

    auto compact = reverbRow (3);
    compact->makeCompact();
    compact->setSize (314, 62);
    // The indent leaves 284 pixels, so each cell is (284 - 32) / 3 = 84 wide and they start 100
    // apart.
    EXPECT_EQ (compact->details[0]->getBounds(), R (16, 28, 84, 26)); // indented by 16
    EXPECT_EQ (compact->details[2]->getBounds(), R (216, 28, 84, 26));
}

TEST_F (ModuleRowTest, ACompactStepperRowDrawsDotLabelAndRuleButNoBox)
{
    auto row = stepperRow (314, 28);
    row->makeCompact();
    const auto rule = R (20, 22, 280, 3);
    const auto box = R (0, 1, 1, 18); // where the outline's left edge would lie, above the rule
    auto image = TestSupport::paintComponent (*row);
    EXPECT_EQ (image.getPixelAt (11, 14), juce::Colour (0xffe6d9c8)); // the dot
    EXPECT_GT (maxAlpha (image, rule), 0);
    EXPECT_EQ (maxAlpha (image, box), 0);
    EXPECT_GT (maxAlpha (image, row->labelArea), 0);

    row->showRule = false;
    image = TestSupport::paintComponent (*row);
    EXPECT_EQ (maxAlpha (image, rule), 0);

    auto full = stepperRow(); // a full-height row has the box and no dot or rule
    image = TestSupport::paintComponent (*full);
    EXPECT_GT (maxAlpha (image, R (0, 9, 1, 24)), 0);
    EXPECT_EQ (maxAlpha (image, R (8, 18, 6, 6)), 0);
    EXPECT_EQ (maxAlpha (image, R (40, 36, 240, 6)), 0);
}

TEST_F (ModuleRowTest, OnlyARowWithDetailsHasAChevron)
{
    auto row = stepperRow();
    // Taken before any detail exists; the same point serves for both clicks, so only the added
    // detail can explain the different result.
    const auto hit = row->chevronHitArea.getCentre().toFloat();
    EXPECT_EQ (maxAlpha (TestSupport::paintComponent (*row), row->chevronZone), 0);
    int toggles = 0;
    row->onExpandToggled = [&] (ModuleRow*) { ++toggles; };
    click (*row, hit.x, hit.y);
    EXPECT_FALSE (row->expanded);
    EXPECT_EQ (toggles, 0);
    EXPECT_TRUE (row->hitAreas().empty()); // nothing for scripts to click

    row->addDetailChoice ("delaySync");
    ASSERT_EQ (row->hitAreas().size(), 1u);
    EXPECT_EQ (row->hitAreas()[0].name, "chevron");
    EXPECT_EQ (row->hitAreas()[0].bounds, row->chevronHitArea);
    if (getIconMask (IconIds::next, 10).isValid()) // the icons are embedded art, which may be missing
    {
        EXPECT_GT (maxAlpha (TestSupport::paintComponent (*row), row->chevronZone), 0);
    }
    bool expandedWhenTold = false;
    // Reads the flag inside the callback, which proves the row changes its state before it tells
    // its owner.
    row->onExpandToggled = [&] (ModuleRow* r) { expandedWhenTold = r->expanded; ++toggles; };
    click (*row, hit.x, hit.y);
    EXPECT_TRUE (row->expanded);
    EXPECT_TRUE (expandedWhenTold);
    EXPECT_EQ (toggles, 1);
    EXPECT_TRUE (row->details[0]->isVisible());
}

TEST_F (ModuleRowTest, ExpandingTwiceFadesOnceAndLaysNothingOut)
{
    auto row = reverbRow (2);
    // The helper returns an expanded row, so it is collapsed first to make the next expansion a
    // real change.
    row->setExpanded (false);
    const auto before = row->details[0]->getBounds();
    int toggles = 0;
    row->onExpandToggled = [&] (ModuleRow*) { ++toggles; };

    // Rewinds the fade so that expanding starts from zero alpha, whatever the helper left behind.
    row->expandFade.snapTo (0.0f);
    row->setExpanded (true);
    const auto started = row->expandFade.startMs;
    EXPECT_EQ (row->details[0]->getAlpha(), 0.0f); // shown at the fade's current value
    EXPECT_TRUE (row->details[0]->isVisible());
    clockNow += 60;
    row->setExpanded (true);
    EXPECT_EQ (row->expandFade.startMs, started);
    // Steps the fade by hand, as no message loop runs here. At 60 ms it must be partway, so a fade
    // of 60 ms or shorter would fail the checks below.
    row->expandFade.timerCallback();
    EXPECT_GT (row->details[0]->getAlpha(), 0.0f);
    EXPECT_LT (row->details[0]->getAlpha(), 1.0f);
    EXPECT_EQ (row->details[0]->getBounds(), before);
    EXPECT_EQ (toggles, 0);

    row->setExpanded (false); // collapsing hides at once
    EXPECT_FALSE (row->details[0]->isVisible());
    EXPECT_EQ (row->details[0]->getAlpha(), 1.0f);
}

TEST_F (ModuleRowTest, StepperRowStepsFromItsLabelAndTheGap)
{
    auto row = stepperRow();
    // The side is judged against the middle of the 300 pixel main area, x = 150. From index 0 a
    // step back wraps to 2, and the next click, forward from 2, wraps to 0.
    click (*row, 40.0f, 20.0f); // the label, left of the middle: back from the first to the last
    EXPECT_EQ (host.value ("lidPosition"), 2.0f);
    click (*row, 296.0f, 20.0f); // the gap beside the stepper, right of the middle
    EXPECT_EQ (host.value ("lidPosition"), 0.0f);

    std::vector<int> told;
    // This row has callbacks in place of a parameter. The getter always answers 1, so a click on
    // the left must report 1 - 1 = 0.
    ModuleRow list (
        host.parameters, "Temperament", { "equal", "just" }, [] { return 1; }, [&] (int i) { told.push_back (i); });
    list.setBounds (0, 0, 314, 42);
    click (list, 40.0f, 20.0f);
    EXPECT_EQ (told, (std::vector<int> { 0 }));
}

TEST_F (ModuleRowTest, TooltipsReachTheControlsAsTheRulesSay)
{
    auto row = std::make_unique<ModuleRow> (host.parameters, ModuleRow::Kind::fillSlider, "reverbMix", "Reverb", "", "");
    row->addDetailSlider ("reverbSize", "size", true); // before any tooltip: none
    row->setTooltip ("the room");
    row->addDetailSlider ("reverbDamping", "damping", true); // copies the row's
    row->addDetailChoice ("delaySync");                      // does not
    // Casting to a reference throws if a detail is no tooltip client, so a wrong type fails the
    // test instead of passing as an empty text.
    const auto tip = [&] (size_t i) { return dynamic_cast<juce::SettableTooltipClient&> (*row->details[i]).getTooltip(); };
    EXPECT_EQ (tip (0), "");
    EXPECT_EQ (tip (1), "the room");
    EXPECT_EQ (tip (2), "");

    row->details.push_back (std::make_unique<juce::Label>()); // an owner's own detail without tooltips
    // Unlike the copy made when a detail is added, this overwrites the text of details already
    // there, including the two that had none.
    row->setRowTooltip ("reverb");
    EXPECT_EQ (row->getTooltip(), "reverb");
    EXPECT_EQ (row->mainSlider->getTooltip(), "reverb");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (tip (i), "reverb") << i;
}
