/*
 * Drives a ChoiceStepper with simulated clicks, wheel turns and direct calls, then checks its
 * index, its shown text and what it passes on. In list mode a getter gives the starting index and
 * a setter appends each index it is told to a vector, so the order of steps can be compared whole.
 * In parameter mode the stepper is bound to a parameter of a test host, and changes come back to
 * the index through the message queue, which those tests pump before reading it. Each stepper is
 * 150 by 26, which puts the middle at x = 75.
 */
#include "ComponentProbes.h"
#include "TestSupport.h"

#include "ui/foundation/ChoiceStepper.h"
#include "ui/foundation/HoverAnimator.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ComponentProbes;

namespace
{
    const juce::StringArray threeItems { "Equal", "Werckmeister", "Just" };

    // The setter keeps the bare pointer `told`, so the vector must outlive the stepper: callers
    // declare it first. Without one the setter is an empty function. The getter goes on returning
    // `start` after a step, so the index tested is the stepper's own.
    std::unique_ptr<ChoiceStepper> listStepper (int start, std::vector<int>* told = nullptr)
    {
        auto stepper = std::make_unique<ChoiceStepper> (
            threeItems, [start] { return start; },
            told != nullptr ? std::function<void (int)> ([told] (int i) { told->push_back (i); }) : nullptr);
        stepper->setBounds (0, 0, 150, 26);
        return stepper;
    }

    struct ParameterStepperTest : ::testing::Test
    {
        // Declared before the stepper, which is built from its parameters and must be destroyed
        // first.
        TestSupport::ParameterHost host;
        ChoiceStepper stepper { host.parameters, "lidPosition" }; // Open, Half, Closed

        ParameterStepperTest() { stepper.setBounds (0, 0, 150, 26); }
    };
}

TEST (ChoiceStepper, ClicksByHalvesWrapAtBothEnds)
{
    std::vector<int> told;
    auto stepper = listStepper (0, &told);
    click (*stepper, 70.0f, 13.0f); // left of the middle, outside the arrow zones
    EXPECT_EQ (stepper->index, 2);
    EXPECT_EQ (stepper->shownText(), "just");
    click (*stepper, 80.0f, 13.0f);
    EXPECT_EQ (stepper->index, 0);
    click (*stepper, 10.0f, 13.0f);                                           // the left arrow
    click (*stepper, 140.0f, 13.0f);                                          // the right arrow
    click (*stepper, 140.0f, 13.0f, juce::ModifierKeys::rightButtonModifier); // any button steps
    // The first two clicks wrap 0 to 2 and back to 0; the left arrow gives 2 again, then two right
    // arrows give 0 and 1.
    EXPECT_EQ (told, (std::vector<int> { 2, 0, 2, 0, 1 }));
}

TEST (ChoiceStepper, WheelStepsPerQuarterAndKeepsTheRemainder)
{
    // The rows share one stepper, so each starts from the index and remainder the row before left;
    // their order matters.
    struct Case
    {
        float delta;
        bool reversed;
        int index;
        float left;
    };
    auto stepper = listStepper (0);
    // 0.6 makes two steps of 0.25 and leaves 0.1. Then -0.3 brings the total to -0.2, too little
    // for a step, and -0.1 makes it -0.3: one step back, -0.05 left. A reversed delta counts with
    // its sign flipped, so the last row takes 0.15 down to 0.05.
    for (const auto& c : { Case { 0.6f, false, 2, 0.1f }, Case { -0.3f, false, 2, -0.2f }, Case { -0.1f, false, 1, -0.05f },
                           Case { 0.2f, false, 1, 0.15f }, Case { 0.1f, true, 1, 0.05f } })
    {
        wheel (*stepper, c.delta, c.reversed);
        EXPECT_EQ (stepper->index, c.index) << c.delta;
        EXPECT_NEAR (stepper->wheelTotal, c.left, 1e-5f) << c.delta;
    }

    auto reversed = listStepper (0);
    wheel (*reversed, 0.3f, true);
    EXPECT_EQ (reversed->index, 2);
}

TEST (ChoiceStepper, WheelDeltasThatAreNotFiniteAreIgnored)
{
    auto stepper = listStepper (1);
    for (auto delta : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN() })
        wheel (*stepper, delta);
    EXPECT_EQ (stepper->index, 1);
    // A NaN or infinity kept in the total would spoil every later sum.
    EXPECT_EQ (stepper->wheelTotal, 0.0f);
    wheel (*stepper, 0.25f); // the wheel still works
    EXPECT_EQ (stepper->index, 2);

    // Near 1e30 neighbouring floats lie much further apart than a quarter, so taking off one step
    // at a time would never shrink the total.
    wheel (*stepper, 1.0e30f); // ends, having stepped a bounded number of times
    EXPECT_TRUE (std::isfinite (stepper->wheelTotal));
    EXPECT_LT (stepper->wheelTotal, ChoiceStepper::wheelStep);
}

TEST (ChoiceStepper, ListStartsAtTheClampedGetterAndSetIndexNeverTellsTheSetter)
{
    std::vector<int> told;
    auto stepper = listStepper (7, &told);
    EXPECT_EQ (stepper->index, 2);
    EXPECT_TRUE (stepper->listMode);
    EXPECT_EQ (listStepper (-3)->index, 0);

    stepper->setIndex (-1);
    EXPECT_EQ (stepper->index, 0);
    stepper->setIndex (99);
    EXPECT_EQ (stepper->index, 2);
    EXPECT_TRUE (told.empty());

    ChoiceStepper noGetter (threeItems, nullptr, nullptr); // no setter either: still steps
    noGetter.setBounds (0, 0, 150, 26);
    click (noGetter, 140.0f, 13.0f);
    EXPECT_EQ (noGetter.index, 1);
}

TEST (ChoiceStepper, StepsPassOverEntriesTheListRefusesInBothDirections)
{
    std::vector<int> told;
    auto stepper = listStepper (0, &told);
    bool middleOpen = false;
    // Captured by reference, so that setting `middleOpen` later changes the answer without a new
    // predicate.
    stepper->isSelectable = [&middleOpen] (int i) { return i != 1 || middleOpen; };
    stepper->step (+1); // over "Werckmeister"
    stepper->step (-1); // and back over it
    stepper->step (-1); // wrapping past the start
    EXPECT_EQ (told, (std::vector<int> { 2, 0, 2 }));

    middleOpen = true;
    stepper->step (-1);
    EXPECT_EQ (stepper->index, 1);
    // With nothing to step to a step does nothing.
    told.clear();
    // Even the current entry is refused here, yet the index stays on it.
    stepper->isSelectable = [] (int) { return false; };
    stepper->step (+1);
    EXPECT_EQ (stepper->index, 1);
    EXPECT_TRUE (told.empty());
}

TEST (ChoiceStepper, EmptyListAndNonChoiceParametersAreInert)
{
    std::vector<int> told;
    ChoiceStepper empty (
        {}, [] { return 4; }, [&told] (int i) { told.push_back (i); });
    empty.setBounds (0, 0, 150, 26);
    click (empty, 140.0f, 13.0f);
    wheel (empty, 1.0f);
    empty.setIndex (3);
    EXPECT_EQ (empty.index, 0);
    EXPECT_EQ (empty.shownText(), "");
    EXPECT_TRUE (told.empty());

    TestSupport::ParameterHost host;
    for (const auto* id : { "tone", "noSuchParameter" }) // a float parameter, and none at all
    {
        ChoiceStepper inert (host.parameters, id);
        inert.setBounds (0, 0, 150, 26);
        // The whole state is compared as text, so a change to some other parameter would show as
        // well.
        const auto before = host.parameters.copyState().toXmlString();
        click (inert, 140.0f, 13.0f);
        wheel (inert, 1.0f);
        EXPECT_EQ (inert.parameter, nullptr) << id;
        EXPECT_EQ (inert.shownText(), "") << id;
        EXPECT_EQ (host.parameters.copyState().toXmlString(), before) << id;
    }
}

TEST_F (ParameterStepperTest, StepsAreUndoableGesturesAndTheIndexFollowsTheParameter)
{
    EXPECT_EQ (stepper.shownText(), "open");
    click (stepper, 10.0f, 13.0f); // back from the first: the last
    EXPECT_EQ (host.value ("lidPosition"), 2.0f);
    EXPECT_EQ (stepper.index, 2);
    EXPECT_EQ (stepper.shownText(), "closed");

    host.parameters.copyState(); // flushes the tree, so that undo sees the change
    host.undoManager.beginNewTransaction();
    ASSERT_TRUE (host.undoManager.undo());
    EXPECT_EQ (host.value ("lidPosition"), 0.0f);
    // The parameter is already back at 0, but the index follows only once messages are handled.
    TestSupport::pumpMessagesUntil ([&] { return stepper.index == 0; });
    EXPECT_EQ (stepper.index, 0);

    host.set ("lidPosition", 1.0f); // a change made elsewhere shows too
    TestSupport::pumpMessagesUntil ([&] { return stepper.index == 1; });
    EXPECT_EQ (stepper.shownText(), "half");
}

TEST_F (ParameterStepperTest, EachGlowRepaintsOnlyItsZone)
{
    // JUCE drops repaints of a component that is not visible, and the record would stay empty.
    stepper.setVisible (true);
    ScopedRepaintRecord record (stepper);
    stepper.mouseMove (mouseAt (stepper, { 5.0f, 5.0f }));
    EXPECT_EQ (stepper.hoverSide, -1);
    // Left before right: the checks below expect the first recorded area to be the left zone and
    // the last the right.
    stepper.leftGlow.snapTo (0.5f);
    stepper.rightGlow.snapTo (0.0f);
    // Stops the test here if nothing was recorded, since front() and back() are undefined on an
    // empty vector.
    ASSERT_FALSE (record.recorder->areas.empty());
    for (const auto& area : record.recorder->areas)
        EXPECT_TRUE (stepper.leftZone.contains (area) || stepper.rightZone.contains (area)) << area.toString();
    EXPECT_EQ (record.recorder->areas.front(), stepper.leftZone);
    EXPECT_EQ (record.recorder->areas.back(), stepper.rightZone);
    EXPECT_FALSE (record.recorder->all);
}
