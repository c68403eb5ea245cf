#pragma once

#include <algorithm>
#include <cmath>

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

    /** std::round, bit for bit (halves away from zero, the sign of a zero kept, NaN and numbers
        from 2^23 on, which are whole already, returned as they are), without the library call
        that plain x86-64 makes of it. */
    static float round (float x) noexcept
    {
        constexpr float wholeFrom = 8388608.0f; // 2^23: every float from here on is a whole number

        if (! (std::abs (x) < wholeFrom))
            return x;

        const float truncated = (float) (int) x;
        const float rounded = std::abs (x - truncated) >= 0.5f ? truncated + std::copysign (1.0f, x) : truncated;
        return std::copysign (rounded, x);
    }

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

    /** tanh on a vector of floats, each lane as tanh gives it for that lane's input. */
    template <typename V>
    __attribute__ ((always_inline)) static V tanhLanes (V v) noexcept
    {
        v = v < -tanhLimit ? -tanhLimit : v;
        v = v > tanhLimit ? tanhLimit : v;
        return tanhWithin (v);
    }
#pragma GCC diagnostic pop
};
