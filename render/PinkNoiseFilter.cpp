#include "render/PinkNoiseFilter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    // Corner frequencies of the five sections, the 1 - k^2 of the 44.1 kHz poles, and the
    // section weights of the published design.
    constexpr double cornerHz[PinkNoiseFilter::numPoles] { 8.0, 47.0, 221.0, 1005.7, 4196.1 };
    constexpr double designSpread[PinkNoiseFilter::numPoles] { 0.0022786972, 0.013315401, 0.061039034, 0.24917771, 0.6975 };
    constexpr double designWeight[PinkNoiseFilter::numPoles] { 0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522 };
}

void PinkNoiseFilter::prepare (double sampleRate) noexcept
{
    const double rate = std::max (sampleRate, 8000.0);

    for (int i = 0; i < numPoles; ++i)
    {
        const double pole = std::exp (-2.0 * 3.14159265358979323846 * cornerHz[i] / rate);
        k[i] = (float) pole;
        g[i] = (float) (std::sqrt ((1.0 - pole * pole) / designSpread[i]) * designWeight[i]);
    }

    scale = (float) std::sqrt (rate / 44100.0);
    reset();
}

void PinkNoiseFilter::reset() noexcept
{
    std::fill (std::begin (b), std::end (b), 0.0f);
}
