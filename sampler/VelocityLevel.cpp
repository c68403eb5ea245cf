/*
 * Looks a velocity up in the curve, then rescales its distance in dB from the reference level.
 */
#include "sampler/VelocityLevel.h"

#include <juce_core/juce_core.h>

#include <cmath>

float VelocityLevel::fromVelocity (float v, const float* curve, float dynamics) noexcept
{
    float L = v, R = 0.63f;

    if (curve != nullptr)
    {
        L = curve[juce::jlimit (0, 127, (int) (127.0f * v))];
        R = curve[referenceVelocity];
    }

    // A curve that is silent at the reference has no range to scale around: keep its level.
    if (std::abs (dynamics - 1.0f) > 0.001f && R > 0.0f)
    {
        const float D = dynamics;
        const float range = D <= 1.0f ? 30.0f * D + 8.0f : 40.0f * (D - 1.0f) + 38.0f;
        // The 0.0001 floor keeps the logarithm finite for a silent entry.
        const float g = 20.0f * std::log10 (juce::jmax (0.0001f, L) / R);
        const float k = 0.32f * (127.0f * v - (float) referenceVelocity);
        // Dynamics of 0 gives 8 / 38 = 0.21 throughout; 1.25 gives 48 / 38 = 1.26, but only where
        // g + k is negative.
        const float scale = (range <= 38.0f || g + k < 0.0f) ? range / 38.0f : 1.0f;
        L = juce::jlimit (0.0f, 3.0f, R * std::pow (10.0f, ((g + k) * scale - k) / 20.0f));
    }

    return L;
}
