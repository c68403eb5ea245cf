#include "sampler/MicInterpolator.h"

#include "sampler/StreamSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace
{
    /** Adds one microphone's interpolated chunk to the sums, reading contiguous frames: `l` and `r`
        point at the frame before the chunk's first position. */
    template <bool stereo, bool unitGains>
    void accumulateContiguous (const float* l, const float* r, const int* frame, int n, const MicInterpolator::Weights& w,
                               const float* gains, float* __restrict sumL, float* __restrict sumR) noexcept
    {
        const int first = frame[0];
        int k = 0;

#if defined(__SSE2__)
        // Four samples at a time: the four taps of each sample are one unaligned load, and a
        // transpose turns them into one vector per tap, so each lane computes what the scalar
        // loop below computes for its sample.
        for (; k + 4 <= n; k += 4)
        {
            const int q0 = frame[k] - first, q1 = frame[k + 1] - first, q2 = frame[k + 2] - first, q3 = frame[k + 3] - first;
            const __m128 wa = _mm_loadu_ps (w.w0 + k), wb = _mm_loadu_ps (w.w1 + k);
            const __m128 wc = _mm_loadu_ps (w.w2 + k), wd = _mm_loadu_ps (w.w3 + k);
            const __m128 g = unitGains ? _mm_set1_ps (1.0f) : _mm_loadu_ps (gains + k);

            auto interpolate = [&] (const float* p) noexcept {
                __m128 t0 = _mm_loadu_ps (p + q0), t1 = _mm_loadu_ps (p + q1);
                __m128 t2 = _mm_loadu_ps (p + q2), t3 = _mm_loadu_ps (p + q3);
                _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
                __m128 v = _mm_mul_ps (wa, t0);
                v = _mm_add_ps (v, _mm_mul_ps (wb, t1));
                v = _mm_add_ps (v, _mm_mul_ps (wc, t2));
                return _mm_add_ps (v, _mm_mul_ps (wd, t3));
            };

            const __m128 vl = interpolate (l);
            _mm_storeu_ps (sumL + k, _mm_add_ps (_mm_loadu_ps (sumL + k), _mm_mul_ps (vl, g)));

            if constexpr (stereo)
            {
                const __m128 vr = interpolate (r);
                _mm_storeu_ps (sumR + k, _mm_add_ps (_mm_loadu_ps (sumR + k), _mm_mul_ps (vr, g)));
            }
            else
            {
                _mm_storeu_ps (sumR + k, _mm_add_ps (_mm_loadu_ps (sumR + k), _mm_mul_ps (vl, g)));
            }
        }
#endif

        for (; k < n; ++k)
        {
            const int q = frame[k] - first;
            const float g = unitGains ? 1.0f : gains[k];

            auto interpolate = [&] (const float* p) noexcept {
                float v = w.w0[k] * p[0];
                v += w.w1[k] * p[1];
                v += w.w2[k] * p[2];
                v += w.w3[k] * p[3];
                return v;
            };

            const float sl = interpolate (l + q);
            sumL[k] += sl * g;
            sumR[k] += (stereo ? interpolate (r + q) : sl) * g;
        }
    }

    /** Two or three sources under constant gains, both channels in one pass: each sum adds the
        products in source order, as mixSources does. */
    void mixTwo (const float* const* left, const float* const* right, const float* gains, int frames, bool stereo,
                 float* __restrict outL, float* __restrict outR) noexcept
    {
        const float g0 = gains[0], g1 = gains[1];
        const float* __restrict l0 = left[0];
        const float* __restrict l1 = left[1];

        if (! stereo)
        {
            for (int j = 0; j < frames; ++j)
                outL[j] = l0[j] * g0 + l1[j] * g1;

            return;
        }

        const float* __restrict r0 = right[0];
        const float* __restrict r1 = right[1];

        for (int j = 0; j < frames; ++j)
        {
            outL[j] = l0[j] * g0 + l1[j] * g1;
            outR[j] = r0[j] * g0 + r1[j] * g1;
        }
    }

    void mixThree (const float* const* left, const float* const* right, const float* gains, int frames, bool stereo,
                   float* __restrict outL, float* __restrict outR) noexcept
    {
        const float g0 = gains[0], g1 = gains[1], g2 = gains[2];
        const float* __restrict l0 = left[0];
        const float* __restrict l1 = left[1];
        const float* __restrict l2 = left[2];

        if (! stereo)
        {
            for (int j = 0; j < frames; ++j)
                outL[j] = (l0[j] * g0 + l1[j] * g1) + l2[j] * g2;

            return;
        }

        const float* __restrict r0 = right[0];
        const float* __restrict r1 = right[1];
        const float* __restrict r2 = right[2];

        for (int j = 0; j < frames; ++j)
        {
            outL[j] = (l0[j] * g0 + l1[j] * g1) + l2[j] * g2;
            outR[j] = (r0[j] * g0 + r1[j] * g1) + r2[j] * g2;
        }
    }
}

void MicInterpolator::fillGains (float* gains, int n, float current, float step, float level, int chunkStart) noexcept
{
    for (int k = 0; k < n; ++k)
        gains[k] = (current + (float) (chunkStart + k) * step) * level;
}

void MicInterpolator::accumulateDirect (const float* l, const float* r, const int* frame, int n, const Weights& w,
                                        const float* gains, bool stereo, float* sumL, float* sumR) noexcept
{
    if (gains == nullptr)
    {
        if (stereo)
            accumulateContiguous<true, true> (l, r, frame, n, w, gains, sumL, sumR);
        else
            accumulateContiguous<false, true> (l, r, frame, n, w, gains, sumL, sumR);
    }
    else if (stereo)
    {
        accumulateContiguous<true, false> (l, r, frame, n, w, gains, sumL, sumR);
    }
    else
    {
        accumulateContiguous<false, false> (l, r, frame, n, w, gains, sumL, sumR);
    }
}

void MicInterpolator::mixSources (const float* const* sources, const float* gains, int count, int frames, float* out) noexcept
{
    juce::FloatVectorOperations::copyWithMultiply (out, sources[0], gains[0], frames);

    for (int m = 1; m < count; ++m)
        juce::FloatVectorOperations::addWithMultiply (out, sources[m], gains[m], frames);
}

void MicInterpolator::mixSourcePairs (const float* const* left, const float* const* right, const float* gains, int count,
                                      int frames, bool stereo, float* outL, float* outR) noexcept
{
    if (count == 3)
        mixThree (left, right, gains, frames, stereo, outL, outR);
    else if (count == 2)
        mixTwo (left, right, gains, frames, stereo, outL, outR);
    else
    {
        mixSources (left, gains, count, frames, outL);

        if (stereo)
            mixSources (right, gains, count, frames, outR);
    }
}

void MicInterpolator::accumulateRing (const float* l, const float* r, int offset, const int* frame, int n, const Weights& w,
                                      const float* gains, bool stereo, float* sumL, float* sumR) noexcept
{
    constexpr int mask = StreamSlot::ringMask;

    for (int k = 0; k < n; ++k)
    {
        const int q = offset + frame[k];
        const int q0 = (q - 1) & mask, q1 = q & mask, q2 = (q + 1) & mask, q3 = (q + 2) & mask;
        const float g = gains[k];
        float sl = w.w0[k] * l[q0];
        sl += w.w1[k] * l[q1];
        sl += w.w2[k] * l[q2];
        sl += w.w3[k] * l[q3];
        float sr = sl;

        if (stereo)
        {
            sr = w.w0[k] * r[q0];
            sr += w.w1[k] * r[q1];
            sr += w.w2[k] * r[q2];
            sr += w.w3[k] * r[q3];
        }

        sumL[k] += sl * g;
        sumR[k] += sr * g;
    }
}

void MicInterpolator::computeWeights (const float* fraction, int n, float* w0, float* w1, float* w2, float* w3) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float x = fraction[k];
        const float x2 = x * x, x3 = x2 * x;
        w0[k] = -0.5f * x3 + x2 - 0.5f * x;
        w1[k] = 1.5f * x3 - 2.5f * x2 + 1.0f;
        w2[k] = -1.5f * x3 + 2.0f * x2 + 0.5f * x;
        w3[k] = 0.5f * x3 - 0.5f * x2;
    }
}

bool MicInterpolator::stepPositionsExactly (double& position, double increment, int n, int* frame, float* fraction) noexcept
{
    const double p0 = position;

    if (n <= 0 || ! (p0 >= 1.0) || ! (increment >= 0.0) || ! std::isfinite (p0) || ! std::isfinite (increment)
        || p0 >= (double) std::numeric_limits<int>::max())
        return false;

    // The binade of the first position and its spacing, from its exponent field (a position of
    // at least 1 is normal): the binade ends at twice its lowest power of two, and its doubles
    // lie 52 binary places below that power apart.
    constexpr int mantissaBits = std::numeric_limits<double>::digits - 1;
    constexpr std::uint64_t exponentUnit = std::uint64_t { 1 } << mantissaBits;
    const std::uint64_t exponent = std::bit_cast<std::uint64_t> (p0) >> mantissaBits;
    const double top = std::bit_cast<double> ((exponent + 1) * exponentUnit);
    const double ulp = std::bit_cast<double> ((exponent - (std::uint64_t) mantissaBits) * exponentUnit);

    // The rounded step every sum inside the binade adds (exact: both lie on the binade's grid),
    // unless the increment falls halfway between two steps, where the rounding depends on the
    // position's last bit.
    const double next = p0 + increment;

    if (next >= top)
        return false;

    const double step = next - p0;

    if (std::abs (increment - step) == 0.5 * ulp)
        return false;

    // Every sum of the chunk, including the one after its last position, stays below the top
    // (with a margin of a few spacings for the rounding of this test).
    if (! (p0 + (double) (n + 2) * (step + 2.0 * ulp) < top))
        return false;

    int k = 0;

#if defined(__SSE2__)
    // Two positions per vector: k x step and p0 + k x step are exact, and the conversions are
    // those of the scalar loop below.
    const __m128d base = _mm_set1_pd (p0), delta = _mm_set1_pd (step), two = _mm_set1_pd (2.0);
    __m128d index = _mm_set_pd (1.0, 0.0);

    for (; k + 4 <= n; k += 4)
    {
        const __m128d pa = _mm_add_pd (base, _mm_mul_pd (index, delta));
        index = _mm_add_pd (index, two);
        const __m128d pb = _mm_add_pd (base, _mm_mul_pd (index, delta));
        index = _mm_add_pd (index, two);
        const __m128i ia = _mm_cvttpd_epi32 (pa), ib = _mm_cvttpd_epi32 (pb);
        const __m128 fa = _mm_cvtpd_ps (_mm_sub_pd (pa, _mm_cvtepi32_pd (ia)));
        const __m128 fb = _mm_cvtpd_ps (_mm_sub_pd (pb, _mm_cvtepi32_pd (ib)));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (frame + k), _mm_unpacklo_epi64 (ia, ib));
        _mm_storeu_ps (fraction + k, _mm_movelh_ps (fa, fb));
    }
#endif

    for (; k < n; ++k)
    {
        const double p = p0 + (double) k * step;
        const int i0 = (int) p;
        frame[k] = i0;
        fraction[k] = (float) (p - (double) i0);
    }

    position = p0 + (double) n * step;
    return true;
}
