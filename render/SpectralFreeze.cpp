#include "render/SpectralFreeze.h"

#include <algorithm>
#include <cmath>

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
}

void SpectralFreeze::prepare()
{
    if (fft == nullptr)
        fft = std::make_unique<juce::dsp::FFT> (order);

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

    std::fill (work.begin() + frameSize, work.end(), 0.0f);
    fft->performRealOnlyForwardTransform (work.data(), true);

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

    fft->performRealOnlyInverseTransform (work.data());

    for (int i = 0; i < frameSize; ++i)
        outputRing[(size_t) ((readIndex + i) & ringMask)] += work[(size_t) i] * window[(size_t) i] * overlapGain;
}
