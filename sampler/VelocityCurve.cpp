/*
 * Turns a handle into a 128-entry table by finding, for each velocity, the curve parameter t that
 * lands on its x and taking the height there. The handle is kept beside the table, so an unchanged
 * one skips the work.
 */
#include "sampler/VelocityCurve.h"

#include <algorithm>
#include <cmath>

void VelocityCurve::build (Table& table, float handleX, float handleY) noexcept
{
    const double hx = handleX, hy = handleY;
    // The t^2 coefficient of x(t): hx = 0.25 gives a = 0.5, and x = 0.5 then solves to t = 0.618.
    const double a = 1.0 - 2.0 * hx;

    for (size_t v = 0; v < table.size(); ++v)
    {
        const double x = (double) v / 127.0;
        double t;

        // Solve x(t) = 2(1 - t) t hx + t^2 for t; the quadratic degenerates when hx = 0.5.
        if (std::abs (a) >= 0.000001)
            t = (std::sqrt (std::max (0.0, 4.0 * hx * hx + 4.0 * a * x)) - 2.0 * hx) / (2.0 * a);
        else
            t = 2.0 * hx <= 0.000001 ? x : x / (2.0 * hx);

        t = std::clamp (t, 0.0, 1.0);
        table[v] = (float) std::clamp (2.0 * (1.0 - t) * t * hy + t * t, 0.0, 1.0);
    }
}

const VelocityCurve::Table& VelocityCurve::tableFor (float handleX, float handleY) noexcept
{
    if (handleX != handle[0] || handleY != handle[1])
    {
        build (table, handleX, handleY);
        handle = { handleX, handleY };
    }

    return table;
}

void VelocityCurve::reset() noexcept
{
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (float) i / 127.0f;

    handle = { -1.0f, -1.0f };
}
