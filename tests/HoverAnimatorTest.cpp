/*
 * Drives a HoverAnimator by hand through a replaced clock, so that its values can be checked at
 * exact milliseconds. A test sets the time, calls animateTo, then ticks; the value follows a cubic
 * ease-out over 120 ms unless a test changes the duration. The tests cover reversal, snapping,
 * delay and counter overflow.
 */
#include "ui/foundation/HoverAnimator.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
    // Outside the fixture because the clock hook takes a plain function, which cannot capture. It
    // is not reset between tests, so each one sets it before animating.
    juce::uint32 now = 0;
    juce::uint32 testClock() { return now; }

    struct HoverAnimatorTest : ::testing::Test
    {
        HoverAnimatorTest()
        {
            setFoundationClock (&testClock);
            animator.onChange = [this] { ++changes; };
        }
        ~HoverAnimatorTest() override { setFoundationClock (nullptr); }

        void tickAt (juce::uint32 t)
        {
            // The time must be set before the callback, which reads the clock.
            now = t;
            animator.timerCallback();
        }

        HoverAnimator animator;
        int changes = 0;
    };
}

TEST_F (HoverAnimatorTest, EasesOutAndEndsExactlyOnTheTarget)
{
    now = 1000;
    animator.animateTo (1.0f);
    EXPECT_TRUE (animator.isTimerRunning());

    tickAt (1060);
    // Half of 120 ms: 1 - 0.5³ = 0.875.
    EXPECT_FLOAT_EQ (animator.value, 0.875f);
    EXPECT_EQ (changes, 1);

    tickAt (1120);
    EXPECT_EQ (animator.value, 1.0f);
    EXPECT_FALSE (animator.isTimerRunning());
    // The finishing tick reports twice, taking the count from 1 to 3.
    EXPECT_EQ (changes, 3);
}

TEST_F (HoverAnimatorTest, TheSameTargetKeepsTheRunAndAReversalStartsWhereItIs)
{
    now = 1000;
    animator.animateTo (1.0f);
    now = 1050;
    animator.animateTo (1.0f);
    // A restart at 1050 would have moved the start.
    EXPECT_EQ (animator.startMs, 1000);

    tickAt (1060);
    animator.animateTo (0.0f);
    EXPECT_FLOAT_EQ (animator.from, 0.875f);
    EXPECT_EQ (animator.startMs, 1060);

    tickAt (1120);
    // Halfway back to 0 an eighth of the starting 0.875 is left, about 0.109.
    EXPECT_FLOAT_EQ (animator.value, 0.875f * 0.125f);
    tickAt (1180);
    EXPECT_EQ (animator.value, 0.0f);
    EXPECT_FALSE (animator.isTimerRunning());
}

TEST_F (HoverAnimatorTest, SnapStopsAtOnce)
{
    now = 1000;
    animator.animateTo (1.0f);
    tickAt (1060);
    changes = 0;

    animator.snapTo (0.0f);
    EXPECT_FALSE (animator.isTimerRunning());
    EXPECT_EQ (animator.value, 0.0f);
    EXPECT_EQ (animator.target, 0.0f);
    EXPECT_EQ (animator.from, 0.0f);
    EXPECT_EQ (changes, 1);
}

TEST_F (HoverAnimatorTest, NoDurationFinishesOnTheFirstTick)
{
    for (int duration : { 0, -5 })
    {
        // Back to 0, so that the second duration also has a way to go.
        animator.snapTo (0.0f);
        animator.durationMs = duration;
        now = 500;
        animator.animateTo (1.0f);
        tickAt (500);
        EXPECT_EQ (animator.value, 1.0f) << duration;
        EXPECT_FALSE (animator.isTimerRunning()) << duration;
    }
}

TEST_F (HoverAnimatorTest, RunsAcrossTheCounterPassingIntMax)
{
    now = static_cast<juce::uint32> (INT_MAX) - 30;
    animator.animateTo (1.0f);
    // The sum lies past INT_MAX, yet the elapsed time must still come out as 60 ms.
    tickAt (now + 60);
    EXPECT_FLOAT_EQ (animator.value, 0.875f);

    now = 0xffffffffu - 30;
    animator.animateTo (0.0f);
    tickAt (now + 60); // the counter wraps to 29
    EXPECT_FLOAT_EQ (animator.value, 0.875f * 0.125f);
}

TEST_F (HoverAnimatorTest, WaitsForTheDelay)
{
    now = 1000;
    animator.animateTo (1.0f);
    animator.delayMs = 100;
    tickAt (1050);
    EXPECT_EQ (animator.value, 0.0f);
    EXPECT_EQ (changes, 0);
    // 160 ms less the delay of 100 leaves 60, half the run.
    tickAt (1160);
    EXPECT_FLOAT_EQ (animator.value, 0.875f);
}
