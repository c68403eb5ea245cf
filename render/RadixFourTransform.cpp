/*
 * Computes a complex transform in place on two member arrays, one for real and one for imaginary
 * parts. The constructor works out the input order and lays out the twiddles of both directions in
 * the sequence in which the levels read them. perform copies the input in that order, runs the
 * levels from groups of one upwards and writes the result out, scaled for the inverse. Because re
 * and im are shared working memory, one object must not run two transforms at the same time.
 */
#include "render/RadixFourTransform.h"
#include "render/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
    constexpr int radix = 4;

    /** juce::dsp::FFT's engine's twiddle table: the first quarter turn from the sine and cosine,
        the rest from it by symmetry. */
    std::vector<std::complex<float>> twiddleTable (int size, bool inverse)
    {
        std::vector<std::complex<float>> table ((size_t) size);
        const double factor = (inverse ? 2.0 : -2.0) * std::numbers::pi / (double) size;
        const auto at = [&table] (int i) -> std::complex<float>& { return table[(size_t) i]; };

        if (size <= radix)
        {
            for (int i = 0; i < size; ++i)
                at (i) = { (float) std::cos (i * factor), (float) std::sin (i * factor) };

            return table;
        }

        for (int i = 0; i < size / 4; ++i)
            at (i) = { (float) std::cos (i * factor), (float) std::sin (i * factor) };

        // A quarter turn further is a multiplication by -i forward or +i inverse, which only swaps
        // the parts and flips a sign. Calling cos and sin here instead could round differently
        // from the engine.
        for (int i = size / 4; i < size / 2; ++i)
        {
            const auto other = at (i - size / 4);
            at (i) = { inverse ? -other.imag() : other.imag(), inverse ? other.real() : -other.real() };
        }

        at (size / 2) = { -1.0f, 0.0f };

        // The second half mirrors the first: with 16 points, entry 11 is the conjugate of entry 5.
        for (int i = size / 2; i < size; ++i)
            at (i) = std::conj (at (size / 2 - (i - size / 2)));

        return table;
    }

    /** Where the engine's recursion copies each input point before its first butterflies. */
    void orderInputs (int in, int out, int stride, int length, int size, std::vector<int>& permutation)
    {
        // The engine's top level splits at once; below it, a group of one copies its points.
        if (stride == 1 && length > 0)
        {
            // For 16 points this yields the input order 0, 4, 8, 12, 1, 5, 9, 13 and so on: each
            // group of four takes points a quarter of the input apart.
            for (int i = 0; i < radix; ++i)
                orderInputs (in + i, out + i * length, radix, length / radix, size, permutation);

            return;
        }

        // Reached only for 4 points, where the top level splits a length of 1 into lengths of 0.
        if (length == 0)
        {
            permutation[(size_t) out] = in;
            return;
        }

        if (length == 1)
        {
            for (int i = 0; i < radix; ++i, in += stride)
                permutation[(size_t) (out + i)] = in;

            return;
        }

        for (int i = 0; i < radix; ++i, in += stride)
            orderInputs (in, out + i * length, stride * radix, length / radix, size, permutation);
    }

    /** One group's butterflies: points k, k + length, k + 2 length and k + 3 length for k below
        length, with the engine's operations in its order (complex products as a c - b d and
        a d + b c). */
    template <bool inverse>
    VELMO_LANE_INLINE void group (float* __restrict r0, float* __restrict r1, float* __restrict r2, float* __restrict r3,
                                  float* __restrict i0, float* __restrict i1, float* __restrict i2, float* __restrict i3,
                                  const float* __restrict w1r, const float* __restrict w1i, const float* __restrict w2r,
                                  const float* __restrict w2i, const float* __restrict w3r, const float* __restrict w3i,
                                  int length) noexcept
    {
        // Works in place: a butterfly's four points are read before they are overwritten. The
        // __restrict promise holds because the four quarters of a group do not overlap.
        for (int k = 0; k < length; ++k)
        {
            const float s0r = r1[k] * w1r[k] - i1[k] * w1i[k], s0i = r1[k] * w1i[k] + i1[k] * w1r[k];
            const float s1r = r2[k] * w2r[k] - i2[k] * w2i[k], s1i = r2[k] * w2i[k] + i2[k] * w2r[k];
            const float s2r = r3[k] * w3r[k] - i3[k] * w3i[k], s2i = r3[k] * w3i[k] + i3[k] * w3r[k];
            const float s3r = s0r + s2r, s3i = s0i + s2i;
            const float s4r = s0r - s2r, s4i = s0i - s2i;
            const float s5r = r0[k] - s1r, s5i = i0[k] - s1i;
            const float d0r = r0[k] + s1r, d0i = i0[k] + s1i;

            r2[k] = d0r - s3r;
            i2[k] = d0i - s3i;
            r0[k] = d0r + s3r;
            i0[k] = d0i + s3i;

            // The directions differ only in the sign of the quarter turn applied to s4. Choosing
            // at compile time keeps the branch out of the loop.
            if constexpr (inverse)
            {
                r1[k] = s5r - s4i;
                i1[k] = s5i + s4r;
                r3[k] = s5r + s4i;
                i3[k] = s5i - s4r;
            }
            else
            {
                r1[k] = s5r + s4i;
                i1[k] = s5i - s4r;
                r3[k] = s5r - s4i;
                i3[k] = s5i + s4r;
            }
        }
    }

    template <bool inverse>
    VELMO_LANE_INLINE void levels (float* re, float* im, int size, const float* const* w) noexcept
    {
        // Where the level's twiddles begin. Levels of length 1, 4 and 16 start at 0, 1 and 5,
        // matching the order in which the constructor appends them.
        size_t at = 0;

        for (int length = 1; length < size; length *= radix)
        {
            for (int base = 0; base < size; base += radix * length)
            {
                float* r = re + base;
                float* m = im + base;
                group<inverse> (r, r + length, r + 2 * length, r + 3 * length, m, m + length, m + 2 * length, m + 3 * length,
                                w[0] + at, w[1] + at, w[2] + at, w[3] + at, w[4] + at, w[5] + at, length);
            }

            at += (size_t) length;
        }
    }
}

// An odd order drops to the even one below, since each level multiplies the size by four: order 5
// gives 16 points. The clamp keeps sizes between 4 and 65536.
RadixFourTransform::RadixFourTransform (int order) : size (1 << std::clamp (order - order % 2, 2, 16))
{
    permutation.resize ((size_t) size);
    orderInputs (0, 0, 1, size / radix, size, permutation);

    for (const bool inverse : { false, true })
    {
        const auto table = twiddleTable (size, inverse);
        auto& t = inverse ? backward : forward;

        // Level by level (a group's length 1, 4, ... size / 4, its stride size / (4 length)).
        for (int length = 1; length < size; length *= radix)
        {
            // The largest index used, 3 * k * stride, stays below three quarters of the table:
            // with 16 points and length 4 the stride is 1 and the last index 9.
            const int stride = size / (radix * length);

            for (int k = 0; k < length; ++k)
            {
                const auto w1 = table[(size_t) (k * stride)], w2 = table[(size_t) (2 * k * stride)],
                           w3 = table[(size_t) (3 * k * stride)];
                t.re1.push_back (w1.real());
                t.im1.push_back (w1.imag());
                t.re2.push_back (w2.real());
                t.im2.push_back (w2.imag());
                t.re3.push_back (w3.real());
                t.im3.push_back (w3.imag());
            }
        }
    }

    re.resize ((size_t) size);
    im.resize ((size_t) size);
}

VELMO_LANE_CLONES_FOR ("avx2")
void RadixFourTransform::butterflies (const Twiddles& t, bool inverse) noexcept
{
    // levels passes these six on by position, so their order must match the parameters of group:
    // real then imaginary, for w1, w2 and w3.
    const float* const w[] { t.re1.data(), t.im1.data(), t.re2.data(), t.im2.data(), t.re3.data(), t.im3.data() };

    if (inverse)
        levels<true> (re.data(), im.data(), size, w);
    else
        levels<false> (re.data(), im.data(), size, w);
}

void RadixFourTransform::perform (const std::complex<float>* input, std::complex<float>* output, bool inverse) noexcept
{
    // The whole input is copied before any output is written, which is what lets both be the same
    // array.
    for (size_t p = 0; p < (size_t) size; ++p)
    {
        const auto x = input[(size_t) permutation[p]];
        re[p] = x.real();
        im[p] = x.imag();
    }

    butterflies (inverse ? backward : forward, inverse);

    // The engine scales the inverse afterwards, as a complex times a real.
    const float scale = inverse ? 1.0f / (float) size : 1.0f;

    for (size_t p = 0; p < (size_t) size; ++p)
        output[p] = inverse ? std::complex<float> { re[p] * scale, im[p] * scale } : std::complex<float> { re[p], im[p] };
}
