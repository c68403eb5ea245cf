#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// The millisecond clock of the interface's animations; replaceable so that tests set exact instants.
using FoundationClock = juce::uint32 (*)();
juce::uint32 foundationMillis();
void setFoundationClock (FoundationClock clock); // null restores juce::Time::getMillisecondCounter

// Eases one float towards a target (ease-out cubic) and tells its owner after every step.
class HoverAnimator : public juce::Timer
{
public:
    HoverAnimator() = default;
    ~HoverAnimator() override { stopTimer(); }

    void animateTo (float newTarget)
    {
        if (std::abs (newTarget - target) < 0.00001f)
            return;

        target = newTarget;
        from = value;
        delayMs = 0;
        startMs = static_cast<int> (foundationMillis());
        if (! isTimerRunning())
            startTimer (tickMs);
    }

    void snapTo (float newValue);
    void timerCallback() override;

    float value = 0.0f;
    float target = 0.0f;
    float from = 0.0f;
    int durationMs = 120;
    int delayMs = 0;
    int startMs = 0;
    std::function<void()> onChange;

    static constexpr int tickMs = 16;
};
