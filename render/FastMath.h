#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/** Approximations of what the render path's stages evaluate per sample, as plain inline
    arithmetic (no call, no branch) so that the loops over them vectorise. Each is held by a test
    to within 1e-5 (-100 dB below full scale) of the exact function over the inputs the stages
    give it. */
class FastMath
{
public:
    /** The hyperbolic tangent, within 4e-7 of the exact value at every input: an odd rational fit
        (degree 13 over 6) on +-7.9, beyond which the exact value rounds to +-1 in single precision.
        The result never leaves [-1, 1]; NaN gives NaN. */
    static float tanh (float x) noexcept { return tanhWithin (std::clamp (x, -tanhLimit, tanhLimit)); }

    /** The input range of tanh's fit: beyond it the result is the limit's. */
    static constexpr float tanhLimit = 7.90531110763549805f;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
    /** The fit itself, for an input already within +-tanhLimit, on a float or on a vector of them
        (the compiler's vector extensions) with the same arithmetic in every lane; always inlined,
        so that no vector crosses a call. */
    template <typename V>
    __attribute__ ((always_inline)) static V tanhWithin (V v) noexcept
    {
        const V v2 = v * v;
        V p = V {} - 2.76076847742355e-16f;
        p = p * v2 + 2.00018790482477e-13f;
        p = p * v2 - 8.60467152213735e-11f;
        p = p * v2 + 5.12229709037114e-08f;
        p = p * v2 + 1.48572235717979e-05f;
        p = p * v2 + 6.37261928875436e-04f;
        p = p * v2 + 4.89352455891786e-03f;
        V q = V {} + 1.19825839466702e-06f;
        q = q * v2 + 1.18534705686654e-04f;
        q = q * v2 + 2.26843463243900e-03f;
        q = q * v2 + 4.89352518554385e-03f;
        return v * p / q;
    }
#pragma GCC diagnostic pop

    /** The sine of `turns` whole turns, sin(2 pi turns), within 2e-7 of the exact value for
        |turns| < 2^22 (the phases of the stages' oscillators, 0..1): the turn is reduced to
        [-1/2, 1/2], folded onto [-1/4, 1/4] by sin(pi - x) = sin(x) and evaluated by its Taylor
        series to the 11th power. */
    static float sinTurns (float turns) noexcept
    {
        const float r = turns - ((turns + roundingShift) - roundingShift);
        const float a = std::abs (r);
        const float folded = std::min (a, 0.5f - a);
        const float x = r < 0.0f ? -folded : folded;
        const float x2 = x * x;
        float p = -sinTerm11;
        p = p * x2 + sinTerm9;
        p = p * x2 - sinTerm7;
        p = p * x2 + sinTerm5;
        p = p * x2 - sinTerm3;
        p = p * x2 + sinTerm1;
        return x * p;
    }

    /** The base-2 logarithm of a positive normal `x`, within 2e-7 of the exact value relative to
        the larger of 1 and the logarithm (single precision's own rounding of it): the
        exponent from the bits, the mantissa folded onto [sqrt(1/2), sqrt(2)) and its logarithm from
        the series of atanh((m - 1) / (m + 1)) to the 9th power. */
    static float log2 (float x) noexcept
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof (bits));
        int exponent = (int) ((bits >> 23) & 0xffu) - 127;
        bits = (bits & 0x007fffffu) | 0x3f800000u;
        float m = 0.0f;
        std::memcpy (&m, &bits, sizeof (m));

        if (m > sqrtTwo)
        {
            m *= 0.5f;
            ++exponent;
        }

        const float s = (m - 1.0f) / (m + 1.0f);
        const float s2 = s * s;
        float p = atanhTerm9;
        p = p * s2 + atanhTerm7;
        p = p * s2 + atanhTerm5;
        p = p * s2 + atanhTerm3;
        p = p * s2 + atanhTerm1;
        return (float) exponent + s * p;
    }

    /** Two to the power `x` for -126 < x <= 125, within 2e-7 of the exact value relative to it:
        the whole power into the exponent bits, the rest (-1/2..1/2) from the exponential's series
        to the 7th power. At or below -126 (and for NaN) it gives 0, above 125 two to the 125th. */
    static float exp2 (float x) noexcept
    {
        const float v = std::clamp (x, -exp2Limit, exp2Limit - 1.0f);
        const float whole = (v + roundingShift) - roundingShift;
        const float f = (v - whole) * ln2;
        float p = 1.0f / 5040.0f;
        p = p * f + 1.0f / 720.0f;
        p = p * f + 1.0f / 120.0f;
        p = p * f + 1.0f / 24.0f;
        p = p * f + 1.0f / 6.0f;
        p = p * f + 0.5f;
        p = p * f + 1.0f;
        p = p * f + 1.0f;

        if (! (x > -exp2Limit))
            return 0.0f;

        const auto bits = (std::uint32_t) ((int) whole + 127) << 23;
        float scale = 0.0f;
        std::memcpy (&scale, &bits, sizeof (scale));
        return p * scale;
    }

    /** The sine of `radians`, as sinTurns of the angle in turns: within 1e-6 of the exact value
        over a turn either way (the turn's rounding to single precision adds to the error). */
    static float sin (float radians) noexcept { return sinTurns (radians * turnsPerRadian); }

private:
    static constexpr float exp2Limit = 126.0f;
    static constexpr float ln2 = 0.693147180559945309f;
    static constexpr float sqrtTwo = 1.41421356237309505f;

    // 2 / (k ln 2), the series of log2((1 + s) / (1 - s)) in s.
    static constexpr float atanhTerm1 = 2.88539008177792681f;
    static constexpr float atanhTerm3 = 0.961796693925975604f;
    static constexpr float atanhTerm5 = 0.577078016355585363f;
    static constexpr float atanhTerm7 = 0.412198583111132402f;
    static constexpr float atanhTerm9 = 0.320598897975325202f;

    // Adding and taking away 1.5 x 2^23 rounds a float below 2^22 to the nearest whole number.
    static constexpr float roundingShift = 12582912.0f;
    static constexpr float turnsPerRadian = 0.159154943091895336f;

    // (2 pi)^k / k!, the series of sin(2 pi x) in x.
    static constexpr float sinTerm1 = 6.28318530717958648f;
    static constexpr float sinTerm3 = 41.3417022403997481f;
    static constexpr float sinTerm5 = 81.6052492760750549f;
    static constexpr float sinTerm7 = 76.7058597530612629f;
    static constexpr float sinTerm9 = 42.0586939448606215f;
    static constexpr float sinTerm11 = 15.0946425768229589f;
};
