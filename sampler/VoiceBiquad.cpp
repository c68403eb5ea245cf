#include "sampler/VoiceBiquad.h"

#include <cmath>
#include <numbers>

void VoiceBiquad::makePassThrough() noexcept
{
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

void VoiceBiquad::setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    b0 = (float) (nb0 / na0);
    b1 = (float) (nb1 / na0);
    b2 = (float) (nb2 / na0);
    a1 = (float) (na1 / na0);
    a2 = (float) (na2 / na0);
}

void VoiceBiquad::setHighShelf (double gainDb, double frequency) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / designRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (A + 1.0 / A + 2.0);
    const double sa = 2.0 * std::sqrt (A) * alpha;

    setNormalised (A * ((A + 1.0) + (A - 1.0) * cw + sa),
                   -2.0 * A * ((A - 1.0) + (A + 1.0) * cw),
                   A * ((A + 1.0) + (A - 1.0) * cw - sa),
                   (A + 1.0) - (A - 1.0) * cw + sa,
                   2.0 * ((A - 1.0) - (A + 1.0) * cw),
                   (A + 1.0) - (A - 1.0) * cw - sa);
}

void VoiceBiquad::setLowShelf (double gainDb, double frequency) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / designRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (A + 1.0 / A + 2.0);
    const double sa = 2.0 * std::sqrt (A) * alpha;

    setNormalised (A * ((A + 1.0) - (A - 1.0) * cw + sa),
                   2.0 * A * ((A - 1.0) - (A + 1.0) * cw),
                   A * ((A + 1.0) - (A - 1.0) * cw - sa),
                   (A + 1.0) + (A - 1.0) * cw + sa,
                   -2.0 * ((A - 1.0) + (A + 1.0) * cw),
                   (A + 1.0) + (A - 1.0) * cw - sa);
}

void VoiceBiquad::setPeak (double gainDb, double frequency, double q) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / designRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);

    setNormalised (1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A,
                   1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
}
