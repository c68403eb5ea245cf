/*
 * Delays a signal by a slowly wandering, fractional number of samples and recirculates part of the
 * result, which spreads echoes out in time. prepare sizes the ring and keeps a pointer to the
 * caller's sine table, so the table has to outlive the line. Each process call moves the noise,
 * the LFO phase and the write index on by one sample.
 */
#include "render/ModulatedDelayLine.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float noiseSmoothingHz = 0.3f;
}

void ModulatedDelayLine::prepare (const Setup& setup, double sampleRate, const SineTable& sineTable)
{
    sine = &sineTable;
    length = std::max (0, setup.ringLength);
    ring.resize ((size_t) length);
    baseDelay = setup.baseDelay;
    initialPhase = setup.initialPhase;
    increment = incrementFor (setup.lfoRateHz, sampleRate);
    excursion = setup.excursion;
    noiseSmoothing = noiseSmoothingAt (sampleRate);
    seed = setup.seed;
    reset();
}

float ModulatedDelayLine::incrementFor (float lfoRateHz, double sampleRate) noexcept
{
    return (float) (lfoRateHz / sampleRate);
}

float ModulatedDelayLine::noiseSmoothingAt (double sampleRate) noexcept
{
    return (float) std::exp (-2.0 * 3.14159265358979323846 * noiseSmoothingHz / sampleRate);
}

void ModulatedDelayLine::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    phase = initialPhase;
    noise = 0.0f;
    randomState = seed;
}

float ModulatedDelayLine::delayFor (float sizeFactor, float depth) const noexcept
{
    // The 4 samples held back leave room for the interpolation's neighbours: with a ring of 44,
    // depth 1 and excursion 4 the cap is 36. The floor of 1 wins when a short ring pushes the cap
    // lower.
    const auto maxDelay = (float) (length - (int) (depth * excursion) - 4);
    return std::max (1.0f, std::min (maxDelay, (float) baseDelay * sizeFactor));
}

float ModulatedDelayLine::process (float x, float g, float sizeFactor, float rateMultiplier, float depth) noexcept
{
    const float t = sine != nullptr ? sine->atPhase (phase) : 0.0f;

    // Unsigned overflow wraps by definition, so equal seeds repeat the same noise after a reset.
    randomState = randomState * 1664525u + 1013904223u;
    const float r = (float) (randomState & 0x7fffffffu) * 4.656613e-10f;
    noise = noise * noiseSmoothing + (1.0f - noiseSmoothing) * (2.0f * r - 1.0f);

    const float d = delayFor (sizeFactor, depth);

    phase += rateMultiplier * increment;

    if (phase >= 1.0f)
        phase -= 1.0f;

    const auto len = (float) length;
    // With write index 10, delay 20 and modulation 2 this is -12, which wraps to 32 in a ring of
    // 44.
    float readPosition = (float) writeIndex - d - (t * sineShare + noise * noiseShare) * excursion * depth;

    if (readPosition < 0.0f)
        readPosition += len;
    else if (readPosition >= len)
        readPosition -= len;

    // Modulation far outside the expected depth must still read inside the ring.
    if (! (readPosition >= 0.0f && readPosition < len))
        readPosition = 0.0f;

    float y = 0.0f;

    // The spline needs four distinct neighbours; a shorter ring leaves y at 0.
    if (length > 3)
    {
        // Wrapped neighbours without a division: i is within the ring.
        const int i = std::min ((int) readPosition, length - 1);
        const float f = readPosition - (float) i;
        const int next = i + 1 < length ? i + 1 : 0;
        const int afterNext = next + 1 < length ? next + 1 : 0;
        const float e = ring[(size_t) (i == 0 ? length - 1 : i - 1)];
        const float fs = ring[(size_t) i];
        const float gs = ring[(size_t) next];
        const float h = ring[(size_t) afterNext];
        // At f = 0 this gives fs and at f = 1 gs, so the curve passes through the stored samples
        // without a jump.
        y = ((((h - e) * 0.5f + (fs - gs) * 1.5f) * f + (-0.5f * h + 2.0f * gs - 2.5f * fs + e)) * f + (gs - e) * 0.5f) * f + fs;
    }

    const float output = y - g * x;

    if (length > 0)
    {
        ring[(size_t) writeIndex] = x + g * output;

        if (++writeIndex >= length)
            writeIndex = 0;
    }

    return output;
}
