/*
 * Runs second-order filters over sample buffers and computes their coefficients. The shelf and
 * peak designs are worked out in double from designRate and end in setNormalised, which leaves the
 * state alone, so a filter redesigned between blocks carries on from its last two inputs and
 * outputs. The block methods advance that same state, and a pass-through filter skips the
 * arithmetic but still tracks its input.
 */
#include "sampler/VoiceBiquad.h"

#include <cmath>
#include <numbers>

void VoiceBiquad::makePassThrough() noexcept
{
    // These exact values are what isPassThrough tests for; the state stays, ready for a later
    // design.
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

void VoiceBiquad::followPassThrough (const float* data, int n) noexcept
{
    // The output equals the input, so the state holds the last inputs on both sides.
    if (n <= 0)
        return;

    // One sample replaces only the newest history entry, so the older one comes from the previous
    // block.
    if (n == 1)
    {
        x2 = x1;
        y2 = y1;
    }
    else
    {
        x2 = y2 = data[n - 2];
    }

    x1 = y1 = data[n - 1];
}

void VoiceBiquad::processBlock (float* data, int n) noexcept
{
    if (isPassThrough())
    {
        followPassThrough (data, n);
        return;
    }

    // Locals keep the state in registers; the expression is the one `process` evaluates.
    float sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;

    for (int k = 0; k < n; ++k)
    {
        const float x = data[k];
        const float y = b0 * x + b1 * sx1 + b2 * sx2 - a1 * sy1 - a2 * sy2;
        // The older entries shift first; storing x in sx1 before this would put the same sample in
        // both delays.
        sx2 = sx1;
        sx1 = x;
        sy2 = sy1;
        sy1 = y;
        data[k] = y;
    }

    x1 = sx1;
    x2 = sx2;
    y1 = sy1;
    y2 = sy2;
}

void VoiceBiquad::processPair (VoiceBiquad& f, float* fd, VoiceBiquad& s, float* sd, int n) noexcept
{
    // The joint loop has no shortcut, so one pass-through filter sends both through processBlock.
    if (f.isPassThrough() || s.isPassThrough())
    {
        f.processBlock (fd, n);
        s.processBlock (sd, n);
        return;
    }

    float fx1 = f.x1, fx2 = f.x2, fy1 = f.y1, fy2 = f.y2;
    float sx1 = s.x1, sx2 = s.x2, sy1 = s.y1, sy2 = s.y2;

    for (int k = 0; k < n; ++k)
    {
        const float xf = fd[k];
        const float yf = f.b0 * xf + f.b1 * fx1 + f.b2 * fx2 - f.a1 * fy1 - f.a2 * fy2;
        const float xs = sd[k];
        const float ys = s.b0 * xs + s.b1 * sx1 + s.b2 * sx2 - s.a1 * sy1 - s.a2 * sy2;
        fx2 = fx1;
        fx1 = xf;
        fy2 = fy1;
        fy1 = yf;
        sx2 = sx1;
        sx1 = xs;
        sy2 = sy1;
        sy1 = ys;
        fd[k] = yf;
        sd[k] = ys;
    }

    f.x1 = fx1;
    f.x2 = fx2;
    f.y1 = fy1;
    f.y2 = fy2;
    s.x1 = sx1;
    s.x2 = sx2;
    s.y1 = sy1;
    s.y2 = sy2;
}

void VoiceBiquad::setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    b0 = (float) (nb0 / na0);
    b1 = (float) (nb1 / na0);
    b2 = (float) (nb2 / na0);
    a1 = (float) (na1 / na0);
    a2 = (float) (na2 / na0);
}

void VoiceBiquad::setShelf (double gainDb, double frequency, double side) noexcept
{
    // The cookbook high and low shelves differ only in the sign of the (A - 1) terms: `side` is
    // +1 for the high shelf, -1 for the low one (sign flips are exact, so both designs are as before).
    const double A = std::pow (10.0, gainDb / 40.0);
    // designRate must already hold the rate the filter will run at, since a later change does not
    // recompute the coefficients.
    const double w0 = 2.0 * std::numbers::pi * frequency / designRate;
    const double cw = std::cos (w0);
    // With a slope of 0.5, the cookbook's (A + 1/A)(1/S - 1) + 2 reduces to this sum.
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (A + 1.0 / A + 2.0);
    const double sa = 2.0 * std::sqrt (A) * alpha;
    const double am1 = side * (A - 1.0);

    // At 0 dB, A is 1 and am1 is 0, so numerator and denominator match: the response is flat,
    // though isPassThrough is generally false because a1 and a2 are not 0.
    setNormalised (A * ((A + 1.0) + am1 * cw + sa),
                   -2.0 * A * (am1 + (A + 1.0) * cw),
                   A * ((A + 1.0) + am1 * cw - sa),
                   (A + 1.0) - am1 * cw + sa,
                   2.0 * (am1 - (A + 1.0) * cw),
                   (A + 1.0) - am1 * cw - sa);
}

void VoiceBiquad::setHighShelf (double gainDb, double frequency) noexcept
{
    setShelf (gainDb, frequency, 1.0);
}

void VoiceBiquad::setLowShelf (double gainDb, double frequency) noexcept
{
    setShelf (gainDb, frequency, -1.0);
}

void VoiceBiquad::setPeak (double gainDb, double frequency, double q) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / designRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);

    // At the centre frequency the gain is A squared: 6 dB gives A = 1.413 and a gain of 1.995. A q
    // of 0 would divide by zero in alpha.
    setNormalised (1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A,
                   1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
}
