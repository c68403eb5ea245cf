#pragma once

#include "ui/foundation/HoverAnimator.h"

// Holds the interface's animation clock at an instant the test chooses, for as long as it lives,
// starting just below the 32-bit wrap so that every timeline is also seen across it.
class SteppedClock
{
public:
    explicit SteppedClock (juce::uint32 start = 0xffffff00u)
    {
        now() = start;
        setFoundationClock (&read);
    }
    ~SteppedClock() { setFoundationClock (nullptr); }

    SteppedClock (const SteppedClock&) = delete;
    SteppedClock& operator= (const SteppedClock&) = delete;

    void advance (int ms) { now() += static_cast<juce::uint32> (ms); }
    juce::uint32 instant() const { return now(); }

private:
    static juce::uint32& now()
    {
        static juce::uint32 value = 0;
        return value;
    }
    static juce::uint32 read() { return now(); }
};
