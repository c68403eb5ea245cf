#include "render/SpectralFreeze.h"
#include "render/VectorLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
    constexpr float pi = 3.14159265358979323846f;
    constexpr float twoPi = 2.0f * pi;
    constexpr int ringMask = SpectralFreeze::ringSize - 1;
    constexpr float crossfadeRate = 0.08f;
    constexpr float captureBelow = 0.95f;
    // A Hann window applied twice at a hop of a quarter frame sums to 1.5.
    constexpr float overlapGain = 0.6666667f;

    // The bins' advances are built twice: for every x86-64 processor and, picked at load time where
    // the processor has them, with 256-bit vectors (without fused multiply-adds, so that both round
    // as the one bin at a time does). Their vectors never cross a non-inlined call.
    using Lanes = float __attribute__ ((vector_size (8 * sizeof (float))));
    using IntLanes = std::int32_t __attribute__ ((vector_size (8 * sizeof (std::int32_t))));
    constexpr size_t laneCount = 8;
    constexpr float wholeFloats = 8388608.0f; // 2^23: from here on every float is whole

    /** std::floor lane by lane, alike to the last bit (a zero keeps its sign; whole numbers, the
        infinities and what is not a number stay as they are). */
    VELMO_LANE_INLINE Lanes floorOf (Lanes x) noexcept
    {
        const Lanes magnitude = x < 0.0f ? -x : x;
        const auto small = magnitude < wholeFloats;
        const Lanes inRange = small ? x : Lanes {};
        const Lanes truncated = __builtin_convertvector(__builtin_convertvector(inRange, IntLanes), Lanes);
        const Lanes below = truncated > inRange ? truncated - 1.0f : truncated;
        return (small & (x != 0.0f)) ? below : x;
    }

    VELMO_LANE_INLINE float floorOf (float x) noexcept { return std::floor (x); }

    /** The phase into 0 .. 2 pi. */
    template <typename Float>
    VELMO_LANE_INLINE Float wrapLanes (Float phase) noexcept
    {
        return phase - twoPi * floorOf (phase / twoPi);
    }

    struct Bins
    {
        const float *expectedAdvance, *phases;
        float *previousPhase, *magnitudes, *frozenMagnitude, *frozenAdvance, *phaseAccumulator;
    };

    /** Bins k .. k + lanes: phase advance, crossfade and accumulated phase, as one bin alone would. */
    template <typename Float>
    VELMO_LANE_INLINE void advanceLanes (size_t k, bool capture, float o, const Bins& bins) noexcept
    {
        using VectorLanes::load;
        using VectorLanes::store;
        const auto [expectedAdvance, phases, previousPhase, magnitudes, frozenMagnitude, frozenAdvance, phaseAccumulator] = bins;
        const auto phase = load<Float> (phases + k), expected = load<Float> (expectedAdvance + k);
        const Float advance = wrapLanes (phase - load<Float> (previousPhase + k) - expected + pi) - pi + expected;
        store (previousPhase + k, phase);

        const auto magnitude = load<Float> (magnitudes + k);
        const Float heldMagnitude = capture ? magnitude : load<Float> (frozenMagnitude + k);
        const Float heldAdvance = capture ? advance : load<Float> (frozenAdvance + k);
        store (frozenMagnitude + k, heldMagnitude);
        store (frozenAdvance + k, heldAdvance);

        store (magnitudes + k, magnitude * (1.0f - o) + heldMagnitude * o);
        const Float a = advance * (1.0f - o) + heldAdvance * o;
        store (phaseAccumulator + k, wrapLanes (load<Float> (phaseAccumulator + k) + a));
    }
}

SpectralFreeze::SpectralFreeze()
{
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (twoPi * (float) i / (float) frameSize));

    for (int k = 0; k <= halfSize; ++k)
        twiddles[(size_t) k] = std::complex<float> (std::polar (1.0, -2.0 * std::numbers::pi * k / frameSize));

    twiddles[(size_t) halfSize] = -1.0f;

    for (int k = 0; k < numBins; ++k)
        expectedAdvance[(size_t) k] = (float) k * twoPi * (float) hopSize / (float) frameSize;
}

void SpectralFreeze::prepare()
{
    if (fft == nullptr)
        fft = std::make_unique<RadixFourTransform> (order - 1);

    reset();
}

void SpectralFreeze::reset() noexcept
{
    inputRing.fill (0.0f);
    outputRing.fill (0.0f);
    work.fill (0.0f);
    previousPhase.fill (0.0f);
    phaseAccumulator.fill (0.0f);
    frozenMagnitude.fill (0.0f);
    frozenAdvance.fill (0.0f);
    writeIndex = readIndex = hopCounter = 0;
    crossfade = 0.0f;
}

float SpectralFreeze::process (float x, bool freeze) noexcept
{
    inputRing[(size_t) writeIndex] = x;
    writeIndex = (writeIndex + 1) & ringMask;

    const float out = outputRing[(size_t) readIndex];
    outputRing[(size_t) readIndex] = 0.0f;
    readIndex = (readIndex + 1) & ringMask;

    if (hopCounter == hopSize - 1)
    {
        hopCounter = 0;
        processFrame (freeze);
    }
    else
    {
        ++hopCounter;
    }

    return out;
}

void SpectralFreeze::processFrame (bool freeze) noexcept
{
    if (fft == nullptr)
        return;

    const int oldest = (writeIndex - frameSize) & ringMask;

    for (int i = 0; i < frameSize; ++i)
        work[(size_t) i] = inputRing[(size_t) ((oldest + i) & ringMask)] * window[(size_t) i];

    forwardTransform();

    crossfade += ((freeze ? 1.0f : 0.0f) - crossfade) * crossfadeRate;
    const bool capture = freeze && crossfade < captureBelow;
    const float o = crossfade;

    // The library's arc tangent, sine and cosine bin by bin; what lies between them lane by lane.
    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        const float re = work[2 * k], im = work[2 * k + 1];
        binMagnitude[k] = std::sqrt (re * re + im * im);
        binPhase[k] = std::atan2 (im, re);
    }

    advanceBins (capture, o);

    for (size_t k = 0; k < (size_t) numBins; ++k)
    {
        work[2 * k] = std::cos (phaseAccumulator[k]) * binMagnitude[k];
        work[2 * k + 1] = std::sin (phaseAccumulator[k]) * binMagnitude[k];
    }

    inverseTransform();

    for (int i = 0; i < frameSize; ++i)
        outputRing[(size_t) ((readIndex + i) & ringMask)] += work[(size_t) i] * window[(size_t) i] * overlapGain;
}

VELMO_LANE_CLONES_FOR ("avx2")
void SpectralFreeze::advanceBins (bool capture, float o) noexcept
{
    const Bins bins { expectedAdvance.data(), binPhase.data(), previousPhase.data(), binMagnitude.data(),
                      frozenMagnitude.data(), frozenAdvance.data(), phaseAccumulator.data() };
    size_t k = 0;

    for (; k + laneCount <= (size_t) numBins; k += laneCount)
        advanceLanes<Lanes> (k, capture, o, bins);

    for (; k < (size_t) numBins; ++k)
        advanceLanes<float> (k, capture, o, bins);
}

// A real frame x of N samples is the complex one z[n] = x[2n] + i x[2n + 1] of N / 2. With Z its
// transform, E[k] = (Z[k] + conj Z[N/2 - k]) / 2 is the even samples', O[k] = (Z[k] - conj Z[N/2 - k])
// / 2i the odd samples', and X[k] = E[k] + w^k O[k] (w = e^(-2 pi i / N)) for k = 0 .. N / 2.
void SpectralFreeze::forwardTransform() noexcept
{
    auto* frame = reinterpret_cast<std::complex<float>*> (work.data());
    fft->perform (frame, half.data(), false);

    for (int k = 0; k <= halfSize; ++k)
    {
        const auto a = half[(size_t) (k % halfSize)], b = half[(size_t) ((halfSize - k) % halfSize)];
        const float evenRe = 0.5f * (a.real() + b.real()), evenIm = 0.5f * (a.imag() - b.imag());
        const float oddRe = 0.5f * (a.imag() + b.imag()), oddIm = 0.5f * (b.real() - a.real());
        const auto w = twiddles[(size_t) k];
        work[2 * (size_t) k] = evenRe + w.real() * oddRe - w.imag() * oddIm;
        work[2 * (size_t) k + 1] = evenIm + w.real() * oddIm + w.imag() * oddRe;
    }
}

// The way back: E[k] = (X[k] + conj X[N/2 - k]) / 2, O[k] = (X[k] - conj X[N/2 - k]) / (2 w^k), and
// Z[k] = E[k] + i O[k], whose inverse transform (scaled by 2 / N) holds the even and odd samples.
void SpectralFreeze::inverseTransform() noexcept
{
    // The frame is the real part of the full transform's inverse, which keeps only the real parts
    // of the bins at 0 and at half the rate.
    work[1] = 0.0f;
    work[2 * (size_t) halfSize + 1] = 0.0f;

    for (int k = 0; k < halfSize; ++k)
    {
        const float aRe = work[2 * (size_t) k], aIm = work[2 * (size_t) k + 1];
        const float bRe = work[2 * (size_t) (halfSize - k)], bIm = -work[2 * (size_t) (halfSize - k) + 1];
        const float evenRe = 0.5f * (aRe + bRe), evenIm = 0.5f * (aIm + bIm);
        const float diffRe = 0.5f * (aRe - bRe), diffIm = 0.5f * (aIm - bIm);
        const auto w = twiddles[(size_t) k];
        const float oddRe = diffRe * w.real() + diffIm * w.imag(), oddIm = diffIm * w.real() - diffRe * w.imag();
        half[(size_t) k] = { evenRe - oddIm, evenIm + oddRe };
    }

    fft->perform (half.data(), reinterpret_cast<std::complex<float>*> (work.data()), true);
}
