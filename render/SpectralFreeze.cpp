#include "render/SpectralFreeze.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
    constexpr float pi = 3.14159265358979323846f;
    constexpr float twoPi = 2.0f * pi;
    constexpr int ringMask = SpectralFreeze::ringSize - 1;
    constexpr float crossfadeRate = 0.08f;
    constexpr float captureBelow = 0.95f;
    // A Hann window applied twice at a hop of a quarter frame sums to 1.5.
    constexpr float overlapGain = 0.6666667f;

    float wrapPositive (float phase) noexcept
    {
        return phase - twoPi * std::floor (phase / twoPi);
    }
}

SpectralFreeze::SpectralFreeze()
{
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = 0.5f * (1.0f - std::cos (twoPi * (float) i / (float) frameSize));

    for (int k = 0; k <= halfSize; ++k)
        twiddles[(size_t) k] = std::complex<float> (std::polar (1.0, -2.0 * std::numbers::pi * k / frameSize));

    twiddles[(size_t) halfSize] = -1.0f;
}

void SpectralFreeze::prepare()
{
    if (fft == nullptr)
        fft = std::make_unique<juce::dsp::FFT> (order - 1);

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

    for (int k = 0; k < numBins; ++k)
    {
        const auto bin = (size_t) k;
        const float re = work[2 * bin], im = work[2 * bin + 1];
        const float magnitude = std::sqrt (re * re + im * im);
        const float phase = std::atan2 (im, re);
        const float expected = (float) k * twoPi * (float) hopSize / (float) frameSize;
        const float advance = wrapPositive (phase - previousPhase[bin] - expected + pi) - pi + expected;
        previousPhase[bin] = phase;

        if (capture)
        {
            frozenMagnitude[bin] = magnitude;
            frozenAdvance[bin] = advance;
        }

        const float m = magnitude * (1.0f - o) + frozenMagnitude[bin] * o;
        const float a = advance * (1.0f - o) + frozenAdvance[bin] * o;
        phaseAccumulator[bin] = wrapPositive (phaseAccumulator[bin] + a);
        work[2 * bin] = std::cos (phaseAccumulator[bin]) * m;
        work[2 * bin + 1] = std::sin (phaseAccumulator[bin]) * m;
    }

    inverseTransform();

    for (int i = 0; i < frameSize; ++i)
        outputRing[(size_t) ((readIndex + i) & ringMask)] += work[(size_t) i] * window[(size_t) i] * overlapGain;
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
