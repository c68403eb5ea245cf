#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

/** Helpers for the finishing chain's `juce::SmoothedValue` ramps. */
namespace FxRamp
{
    /** Ramp length in samples for a time in seconds: floor(rate * seconds), never negative. */
    inline int lengthFor (double sampleRate, double seconds) noexcept
    {
        return std::max (0, (int) std::floor (sampleRate * seconds));
    }

    /** Sets the ramp length and lands the ramp on `value`. */
    template <typename Ramp>
    void prepare (Ramp& ramp, double sampleRate, double seconds, float value) noexcept
    {
        ramp.reset (lengthFor (sampleRate, seconds));
        ramp.setCurrentAndTargetValue (value);
    }

    /** Gives the ramp a new target only when it differs from the current one beyond the float
        tolerance: the framework's setTargetValue compares exactly and would restart the ramp. */
    template <typename Ramp>
    void setTarget (Ramp& ramp, float target) noexcept
    {
        if (! juce::approximatelyEqual (target, ramp.getTargetValue()))
            ramp.setTargetValue (target);
    }

    /** A stage with a switch folded into its mix: silent when the target is below 0.001 and the
        ramp has settled. */
    template <typename Ramp>
    bool isSilent (const Ramp& ramp) noexcept
    {
        return ramp.getTargetValue() < 0.001f && ! ramp.isSmoothing();
    }

    /** Catmull-Rom read of a line of `length` samples, `delay` samples (fractional) behind the
        write position `writeIndex`. `wrap` reduces any index into the line. */
    template <typename Wrap>
    float catmullRom (const float* line, int writeIndex, float delay, Wrap wrap) noexcept
    {
        const int whole = (int) delay;
        const float f = delay - (float) whole;
        const int j = writeIndex - whole;
        const float x0 = line[wrap (j + 1)];
        const float x1 = line[wrap (j)];
        const float x2 = line[wrap (j - 1)];
        const float x3 = line[wrap (j - 2)];
        return ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * f + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * f
                + (x2 - x0) * 0.5f)
                   * f
               + x1;
    }
}
