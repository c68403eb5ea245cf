/*
 * Fills each phase's taps with a sinc sampled at the tap's distance from the read position, scaled
 * by the fixed window weight.
 */
#include "render/InterpolationTable.h"

#include <cmath>

void InterpolationTable::fill() noexcept
{
    constexpr double pi = 3.14159265358979323846;

    for (int i = 0; i < numPhases; ++i)
    {
        const double p = (double) i / numPhases;

        for (int j = 0; j < numTaps; ++j)
        {
            const double x = p + 3.0 - j;
            const double w = tapWeights[(size_t) j];
            // At phase 0, tap 3 has x = 0, where the quotient would be 0 / 0; the sinc's limit
            // there is 1.
            values[(size_t) i][(size_t) j] = (float) (std::abs (x) < 1.0e-7 ? w : w * std::sin (pi * x) / (pi * x));
        }
    }
}
