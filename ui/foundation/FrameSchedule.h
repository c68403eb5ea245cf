#pragma once

#include <juce_events/juce_events.h>

// A fixed-interval animation stepped on the frames of the window it shows on (a
// juce::VBlankAttachment) in place of a timer of its own, which would wake the process once more
// per step: each step falls on the first frame at or after it is due, the frame at which a timer's
// repaint would reach the screen anyway. The schedule moves on by whole intervals; after a gap of
// more than one (a window that showed no frames) the next step is one interval from that frame,
// never a burst.
//
// The owner keeps its juce::Timer for where there is no window (tests, renders): while that
// timer runs, a frame (`takeOver`) stops it and starts the schedule from that frame.
class FrameSchedule
{
public:
    explicit FrameSchedule (int intervalMsToUse) noexcept : intervalMs (intervalMsToUse) {}

    // On a frame: stops `timer` if it runs and starts the schedule from `nowMs`. Whether the
    // schedule is running (started and not stopped since).
    bool takeOver (juce::Timer& timer, juce::uint32 nowMs);

    // On a frame of a running schedule: whether a step falls due at `nowMs`.
    bool due (juce::uint32 nowMs) noexcept;

    // On a frame, by the real clock (the timer's): takeOver, then due.
    bool stepsOnFrame (juce::Timer& timer);

    void stop() noexcept { running = false; }
    bool isRunning() const noexcept { return running; }

private:
    const int intervalMs;
    juce::uint32 nextMs = 0;
    bool running = false;
};
