/*
 * Moves a running timer's steps onto frame callbacks: takeOver stops the timer and sets the first
 * due time, which due then tests and advances.
 */
#include "ui/foundation/FrameSchedule.h"

bool FrameSchedule::takeOver (juce::Timer& timer, juce::uint32 nowMs)
{
    if (timer.isTimerRunning())
    {
        timer.stopTimer();
        running = true;
        nextMs = nowMs + static_cast<juce::uint32> (intervalMs);
    }
    return running;
}

bool FrameSchedule::due (juce::uint32 nowMs) noexcept
{
    // Signed differences: right across the clock's wrap.
    if (! running || static_cast<juce::int32> (nowMs - nextMs) < 0)
        return false;

    nextMs += static_cast<juce::uint32> (intervalMs);
    // After a long gap the schedule restarts from now, so missed intervals are dropped, not made
    // up.
    if (static_cast<juce::int32> (nowMs - nextMs) >= 0)
        nextMs = nowMs + static_cast<juce::uint32> (intervalMs);
    return true;
}

bool FrameSchedule::stepsOnFrame (juce::Timer& timer)
{
    const auto now = juce::Time::getMillisecondCounter();
    return takeOver (timer, now) && due (now);
}
