#pragma once

#include <cmath>

/** The trapezoidal (topology-preserving) state-variable filter, the form of the framework's
    juce::dsp::StateVariableTPTFilter with its damping k = 1 / resonance, kept as plain
    coefficients and one channel's two states so that a stage can hold many of them without
    allocating. The coefficients are set per block (the tangent is never taken per sample). */
class TptFilter
{
public:
    /** Corners of the render path's colour filters stay below this share of the sample rate. */
    static constexpr double maxCornerRatio = 0.45;

    struct Coefficients
    {
        float g = 0.0f, k = 2.0f, a1 = 1.0f, ga1 = 0.0f;

        /** g = tan(pi fc / fs), a1 = 1 / (1 + g (g + k)). */
        void set (double cutoff, double sampleRate, float damping) noexcept
        {
            setFromG ((float) std::tan (3.14159265358979323846 * cutoff / sampleRate), damping);
        }

        void setFromG (float newG, float damping) noexcept
        {
            g = newG;
            k = damping;
            a1 = 1.0f / (1.0f + g * (g + k));
            ga1 = g * a1;
        }
    };

    float ic1 = 0.0f, ic2 = 0.0f;

    /** One step; returns the band-pass output and leaves the low-pass output in `lowPassOut`. */
    float step (float x, const Coefficients& c, float& lowPassOut) noexcept
    {
        const float bp = c.a1 * ic1 + c.ga1 * (x - ic2);
        const float lp = ic2 + c.g * bp;
        ic1 = 2.0f * bp - ic1;
        ic2 = 2.0f * lp - ic2;
        lowPassOut = lp;
        return bp;
    }

    float lowPass (float x, const Coefficients& c) noexcept
    {
        float lp = 0.0f;
        step (x, c, lp);
        return lp;
    }

    float bandPass (float x, const Coefficients& c) noexcept
    {
        float lp = 0.0f;
        return step (x, c, lp);
    }

    void clear() noexcept { ic1 = ic2 = 0.0f; }
};
