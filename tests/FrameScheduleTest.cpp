#include "ui/foundation/FrameSchedule.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
    struct IdleTimer : juce::Timer
    {
        void timerCallback() override {}
    };

    // The frames (ms) at which an 83 ms schedule taken over at `start` steps, frames every `frameMs`
    // up to `endMs` after the start, with no frames between `gapFrom` and `gapTo`.
    std::vector<juce::uint32> stepsAt (juce::uint32 start, double frameMs, double endMs, double gapFrom = -1.0, double gapTo = -1.0)
    {
        IdleTimer timer;
        timer.startTimer (83);
        FrameSchedule schedule (83);
        std::vector<juce::uint32> steps;
        EXPECT_TRUE (schedule.takeOver (timer, start));
        EXPECT_FALSE (timer.isTimerRunning());
        for (double t = frameMs; t <= endMs; t += frameMs)
        {
            if (t > gapFrom && t < gapTo)
                continue;
            const auto now = start + static_cast<juce::uint32> (t);
            if (schedule.due (now))
                steps.push_back (now - start);
        }
        return steps;
    }
}

// Each step falls on the first frame at or after it is due; the schedule keeps whole intervals
// from the take-over, so the steps keep 83 ms on average whatever the frame rate.
TEST (FrameSchedule, StepsOnTheFirstFrameAtOrAfterEachDueTime)
{
    struct Case
    {
        juce::uint32 start;
        double frameMs;
        std::vector<juce::uint32> steps;
    };
    const auto nearWrap = std::numeric_limits<juce::uint32>::max() - 100;
    for (const auto& c : { Case { 1000, 1.0, { 83, 166, 249, 332 } }, Case { 1000, 1000.0 / 60.0, { 83, 166, 249, 333 } },
                           Case { 1000, 10.0, { 90, 170, 250, 340 } }, Case { nearWrap, 1000.0 / 60.0, { 83, 166, 249, 333 } } })
        EXPECT_EQ (stepsAt (c.start, c.frameMs, 340.0), c.steps) << c.start << " " << c.frameMs;
}

// A window that shows no frames for a while gets one step on its next frame, not a burst, and the
// schedule goes on one interval from there.
TEST (FrameSchedule, AGapGivesOneStepAndTheScheduleMovesOn)
{
    EXPECT_EQ (stepsAt (5000, 1.0, 700.0, 100.0, 500.0), (std::vector<juce::uint32> { 83, 500, 583, 666 }));
}

// Only a running timer is taken over; a stopped schedule steps no more until it takes over again.
TEST (FrameSchedule, TakesOverOnlyARunningTimerAndStops)
{
    IdleTimer timer;
    FrameSchedule schedule (41);
    EXPECT_FALSE (schedule.takeOver (timer, 0));
    EXPECT_FALSE (schedule.due (1000));

    timer.startTimer (41);
    EXPECT_TRUE (schedule.takeOver (timer, 0));
    EXPECT_TRUE (schedule.takeOver (timer, 10)); // still running: no restart
    EXPECT_TRUE (schedule.due (41));

    schedule.stop();
    EXPECT_FALSE (schedule.isRunning());
    EXPECT_FALSE (schedule.due (1000));
    EXPECT_FALSE (schedule.takeOver (timer, 1000));
}
