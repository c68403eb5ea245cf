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

    /** The Catmull-Rom curve through x1 (at 0) and x2 (at 1), its ends x0 and x3, at `f` in
        [0, 1), on floats or on vectors of them. */
    template <typename V>
    __attribute__ ((always_inline)) inline V catmullRom (V x0, V x1, V x2, V x3, V f) noexcept
    {
        return ((((x3 - x0) * 0.5f + (x1 - x2) * 1.5f) * f + (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3)) * f
                + (x2 - x0) * 0.5f)
                   * f
               + x1;
    }

    /** Catmull-Rom read of a line of `length` samples, `delay` samples (fractional) behind the
        write position `writeIndex`. `wrap` reduces any index into the line. */
    template <typename Wrap>
    __attribute__ ((always_inline)) inline float catmullRom (const float* line, int writeIndex, float delay, Wrap wrap) noexcept
    {
        const int whole = (int) delay;
        const float f = delay - (float) whole;
        const int j = writeIndex - whole;
        return catmullRom (line[wrap (j + 1)], line[wrap (j)], line[wrap (j - 1)], line[wrap (j - 2)], f);
    }
}
