/*
 * Saturates blocks of one or two channels in place, and keeps the output equally late whether it
 * shapes or not. process first moves the drive and the mix target on, then takes one of two paths.
 * The bypass path sends the buffer through the delay rings. The shaping path stores a delayed dry
 * copy, then filters, oversamples, bends and filters the signal again, and blends the two. Both
 * paths feed the same rings, so their history carries over when the stage switches. prepare has to
 * run first, as it sets the latency and the buffer sizes.
 */
#include "render/FxSaturation.h"

#include "render/FastMath.h"
#include "render/FxRamp.h"
#include "render/VectorLanes.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr double driveSeconds = 0.02;
    constexpr float activeDrive = 0.001f;
    constexpr float shelfHz = 1000.0f;
    constexpr float shelfQ = 0.707f;
    constexpr double bodyHalfHz = 40.0; // 2 sin(2 pi 40 / sr): a band-pass at 80 Hz
    constexpr float denormalFloor = 1.0e-15f;
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr int channels = HalfBandOversampler::maxChannels;
}

FxSaturation::FxSaturation() = default;

void FxSaturation::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    const int blockSize = std::max (1, maximumBlockSize);

    oversampler.prepare (blockSize);
    latency = (int) std::lround (oversampler.getLatencyInSamples());

    // assign also zeroes the rings, which reset leaves alone. A latency of 0 still gets one
    // element, though delayThroughRings then returns before using it.
    for (auto& r : ring)
        r.assign ((size_t) std::max (1, latency), 0.0f);

    ringIndex = 0;
    // Forces updateCoefficients to run again: the shelves depend on the sample rate, so an
    // unchanged drive would otherwise keep the old rate's filters.
    coefficientDrive = -1.0f;
    smoothedDrive = -1.0f;
    shaping = false;
    reset();

    if (dry.getNumChannels() != channels || dry.getNumSamples() != blockSize)
        dry.setSize (channels, blockSize);

    dry.clear();
    FxRamp::prepare (mixRamp, sampleRate, rampSeconds, mixRamp.getTargetValue());
}

void FxSaturation::reset() noexcept
{
    oversampler.reset();

    for (int c = 0; c < 2; ++c)
    {
        emphasis[c].reset();
        deEmphasis[c].reset();
        bodyBand[c] = bodyLow[c] = tone[c] = 0.0f;
    }
}

// Dividing by each half's own tanh brings full scale back to about 1 on both sides, though the
// negative half is driven less. At drive 1 and gain 10, x = 1 gives 1 + 0.05 and x = -1 gives -1 -
// 0.05. The norms must not be zero.
float FxSaturation::shape (float x, float drive, float gain, float normPositive, float normNegative) noexcept
{
    // Both halves through one tangent.
    const float u = gain * x;
    const bool positive = u >= 0.0f;
    const float bent = FastMath::tanh (positive ? u : 0.85f * u) / (positive ? normPositive : normNegative);
    return bent + 0.05f * drive * x * std::abs (x);
}

// The vectors below pass only between always-inlined functions, so no call's ABI changes with their
// width (GCC gives its note at the end of the file, so it stays off from here on).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
    using Octet = float __attribute__ ((vector_size (8 * sizeof (float))));
    using OctetBits = std::uint32_t __attribute__ ((vector_size (8 * sizeof (float))));
    constexpr std::uint32_t magnitudeBits = 0x7fffffffu; // every bit but the sign
}

VELMO_LANE_CLONES_FOR ("avx2")
void FxSaturation::shapeBlock (float* data, size_t n, float drive, float gain, float normPositive, float normNegative) noexcept
{
    // Eight samples at a time through the compiler's vector extensions, each lane with shape's
    // arithmetic: the comparisons give lane masks, so no branch stands in the way (a loop over
    // shape itself stays scalar, as its selects could trap on a NaN).
    const float limit = FastMath::tanhLimit;
    size_t i = 0;

    for (; i + 8 <= n; i += 8)
    {
        const auto x = VectorLanes::load<Octet> (data + i);
        const Octet u = gain * x;
        const auto positive = u >= 0.0f;
        const Octet side = positive ? Octet {} + 1.0f : Octet {} + 0.85f;
        const Octet norm = positive ? Octet {} + normPositive : Octet {} + normNegative;
        Octet v = u * side;
        // Both clamps compare false on a NaN, so it passes through instead of turning into a
        // limit.
        v = v < -limit ? Octet {} - limit : v;
        v = limit < v ? Octet {} + limit : v;
        // The cast reinterprets the bits, and clearing the sign bit gives the absolute value in
        // each lane.
        const auto magnitude = (Octet) ((OctetBits) x & magnitudeBits);
        const Octet bent = FastMath::tanhWithin (v) / norm;
        VectorLanes::store (data + i, bent + 0.05f * drive * x * magnitude);
    }

    // The up to seven samples left over: for n = 20, two rounds take 16 and four come here.
    for (; i < n; ++i)
        data[i] = shape (data[i], drive, gain, normPositive, normNegative);
}

void FxSaturation::updateCoefficients (float drive) noexcept
{
    if (drive == coefficientDrive)
        return;

    coefficientDrive = drive;
    const float boost = 1.0f + 4.0f * drive;

    for (int c = 0; c < 2; ++c)
    {
        // The shelf's gain runs from 1 at drive 0 to 5 (about 14 dB) at drive 1. The second shelf
        // uses the reciprocal, so that it undoes the boost after the shaper.
        const auto up = juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (sampleRate, shelfHz, shelfQ, boost);
        const auto down = juce::dsp::IIR::ArrayCoefficients<float>::makeHighShelf (sampleRate, shelfHz, shelfQ, 1.0f / boost);
        emphasis[c].setNormalised (up[0], up[1], up[2], up[3], up[4], up[5]);
        deEmphasis[c].setNormalised (down[0], down[1], down[2], down[3], down[4], down[5]);
    }
}

// With keepDry the delayed signal goes to dry and the buffer stays undelayed, because the
// oversampler adds that delay itself; otherwise the buffer is delayed in place.
void FxSaturation::delayThroughRings (juce::AudioBuffer<float>& buffer, bool keepDry) noexcept
{
    const int n = buffer.getNumSamples();
    const int numChannels = std::min (2, buffer.getNumChannels());

    // Nothing to delay, and the modulo at the end would divide by zero.
    if (latency == 0)
    {
        for (int c = 0; c < numChannels && keepDry; ++c)
            dry.copyFrom (c, 0, buffer, c, 0, n);

        return;
    }

    int index = ringIndex;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        auto* target = keepDry ? dry.getWritePointer (c) : data;
        auto* line = ring[c].data();
        // The channels share one write position, so each starts from it and it moves on once,
        // after the loop.
        index = ringIndex;

        for (int i = 0; i < n; ++i)
        {
            const float delayed = line[index];
            line[index] = data[i];
            target[i] = delayed;

            if (++index == latency)
                index = 0;
        }
    }

    // Lands where the loop's index stopped: with latency 48, index 40 and n = 64 it is 104 % 48 =
    // 8.
    ringIndex = (ringIndex + n) % latency;
}

void FxSaturation::process (juce::AudioBuffer<float>& buffer, const FxSettings& s) noexcept
{
    const int n = buffer.getNumSamples();
    const int numChannels = std::min (2, buffer.getNumChannels());
    const float target = s.satDrive;
    const float drive = followDrive (target, n);
    FxRamp::setTarget (mixRamp, s.satMix);

    if (numChannels == 0 || n == 0)
        return;

    // A drive turned down to zero keeps shaping until the smoothed value has fallen below the
    // threshold too, so the effect fades out.
    if (! FxSettings::isOn (s.satOn) || (drive < activeDrive && target < activeDrive))
    {
        delayThroughRings (buffer, false);
        mixRamp.skip (n);
        shaping = false;
        return;
    }

    // Switched on again, the oversampler and the filters start afresh, not from what they held
    // when the stage went off.
    if (! shaping)
        reset();

    shaping = true;
    // Has to come before the emphasis, which overwrites the buffer.
    delayThroughRings (buffer, true);
    updateCoefficients (drive);

    for (int c = 0; c < numChannels; ++c)
        emphasis[c].processBlock (buffer.getWritePointer (c), n);

    shapeOversampled (buffer, numChannels, n, drive);
    addBodyAndTone (buffer, numChannels, n, drive);

    if (! mixRamp.isSmoothing() && mixRamp.getCurrentValue() >= 0.9999f)
    {
        mixRamp.skip (n);
        return;
    }

    mixWithDry (buffer, numChannels, n);
}

float FxSaturation::followDrive (float target, int n) noexcept
{
    // The drive follows its control once per block, with a 20 ms time constant.
    float drive = target;

    if (smoothedDrive >= 0.0f)
    {
        // The step depends on the block's length, so two blocks of 240 land where one of 480 does.
        // At 48 kHz, 480 samples are half a time constant and cover about 39% of the distance.
        drive = smoothedDrive + (target - smoothedDrive) * (1.0f - (float) std::exp (-n / (driveSeconds * sampleRate)));

        // Without this snap the drive would creep on, and updateCoefficients, which compares
        // exactly, would rebuild the shelves block after block.
        if (std::abs (drive - target) < 1.0e-4f)
            drive = target;
    }

    smoothedDrive = drive;
    return drive;
}

void FxSaturation::shapeOversampled (juce::AudioBuffer<float>& buffer, int numChannels, int n, float drive) noexcept
{
    const float gain = 1.0f + 9.0f * drive;
    const float normPositive = std::tanh (gain);
    const float normNegative = std::tanh (0.85f * gain);
    oversampler.processUp (buffer.getArrayOfReadPointers(), numChannels, n);

    for (int c = 0; c < numChannels; ++c)
        shapeBlock (oversampler.channel (c), (size_t) (n * HalfBandOversampler::factor), drive, gain, normPositive, normNegative);

    oversampler.processDown (buffer.getArrayOfWritePointers(), numChannels, n);
}

void FxSaturation::addBodyAndTone (juce::AudioBuffer<float>& buffer, int numChannels, int n, float drive) noexcept
{
    const float bodyCoefficient = (float) (2.0 * std::sin (2.0 * std::numbers::pi * bodyHalfHz / sampleRate));
    const float bodyAmount = 0.3f * drive;
    // The cutoff falls with the square of the drive: 20 kHz at 0, 17 kHz at 0.5, 8 kHz at 1.
    const float toneCoefficient = std::exp (-twoPi * (20000.0f - 12000.0f * drive * drive) / (float) sampleRate);
    const float level = 1.0f / (1.0f + 0.5f * drive);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        float band = bodyBand[c], low = bodyLow[c], y = tone[c];

        for (int i = 0; i < n; ++i)
        {
            float x = data[i];
            // The order matters: low takes the previous sample's band, and band then takes the
            // high made from the new low. The resonance is added to x only afterwards, so it does
            // not feed back into the filter.
            low += bodyCoefficient * band;
            const float high = x - low - 0.5f * band;
            band += bodyCoefficient * high;
            x += bodyAmount * band;

            y += (x - y) * (1.0f - toneCoefficient);
            data[i] = y * level;
        }

        // Flushes a decayed tail to zero, so that silence does not leave the resonance running on
        // denormals.
        bodyBand[c] = std::abs (band) < denormalFloor ? 0.0f : band;
        bodyLow[c] = std::abs (low) < denormalFloor ? 0.0f : low;
        tone[c] = y;
        deEmphasis[c].processBlock (data, n);
    }
}

void FxSaturation::mixWithDry (juce::AudioBuffer<float>& buffer, int numChannels, int n) noexcept
{
    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const auto* dryLeft = dry.getReadPointer (0);
    const auto* dryRight = dry.getReadPointer (1);

    for (int i = 0; i < n; ++i)
    {
        // Drawn once per sample for both channels; a loop per channel would advance the ramp twice
        // and give left and right different mixes.
        const float m = mixRamp.getNextValue();
        left[i] = dryLeft[i] * (1.0f - m) + left[i] * m;

        if (right != nullptr)
            right[i] = dryRight[i] * (1.0f - m) + right[i] * m;
    }
}
