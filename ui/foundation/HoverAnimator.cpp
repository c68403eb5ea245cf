/*
 * Moves a float from its present value to a target as a function of elapsed clock time, not of
 * tick count, so a late tick skips ahead but does not lengthen the run. All timing reads the one
 * replaceable clock.
 */
#include "HoverAnimator.h"

namespace
{
    FoundationClock& installedClock()
    {
        static FoundationClock clock = &juce::Time::getMillisecondCounter;
        return clock;
    }
}

juce::uint32 foundationMillis()
{
    return installedClock()();
}

void setFoundationClock (FoundationClock clock)
{
    installedClock() = clock != nullptr ? clock : &juce::Time::getMillisecondCounter;
}

void HoverAnimator::snapTo (float newValue)
{
    stopTimer();
    delayMs = 0;
    from = target = value = newValue;
    if (onChange)
        onChange();
}

void HoverAnimator::timerCallback()
{
    // The counter wraps after 49.7 days: unsigned arithmetic, then read as a signed difference.
    const auto elapsed = static_cast<int32_t> (foundationMillis() - static_cast<juce::uint32> (startMs)
                                               - static_cast<juce::uint32> (delayMs));
    if (elapsed < 0)
        return;

    // A run without a duration ends on its first tick.
    const auto t = durationMs > 0 ? juce::jlimit (0.0f, 1.0f, static_cast<float> (elapsed) / static_cast<float> (durationMs))
                                  : 1.0f;
    const auto rest = 1.0f - t;
    // Ease-out cubic: halfway through, rest is 0.5 and 1 - 0.125 = 0.875 of the distance is
    // already covered.
    value = from + (target - from) * (1.0f - rest * rest * rest);
    if (onChange)
        onChange();

    if (t >= 1.0f)
    {
        // The float sum above can miss the target by a rounding error, so the end value is
        // assigned exactly.
        value = target;
        stopTimer();
        if (onChange)
            onChange();
    }
}
