/*
 * Colours a stereo mix in place from one amount: a high shelf, tanh saturation, a wavering delay,
 * a low cut, added noise and a make-up gain, in that order for each sample. amountsFor turns the
 * amount into the block's settings and design turns it into filter coefficients, redone when the
 * amount has changed. Both channels share the write index, the two wow phases and the wow's fade,
 * so these advance once per sample, not per channel. prepare has to run before process.
 */
#include "render/NostalgiaStage.h"

#include "core/ParameterIDs.h"
#include "render/FastMath.h"
#include "render/TptFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double ringSeconds = 0.03;
    constexpr double enableSeconds = 0.05;
    constexpr double shelfTopHz = 16000.0, shelfSpanHz = 13600.0, shelfDbPerAmount = -22.0;
    constexpr double shelfAlphaDivisor = 1.414, lowCutAlphaDivisor = 1.4142135;
    constexpr float lowCutStart = 0.35f, lowCutScale = 1.5384616f, lowCutLowestHz = 20.0f, lowCutSpanHz = 580.0f;
    constexpr float wowStart = 0.2f, wowScale = 1.25f, wowExponent = 1.4f, wowSecondsAtFull = 0.0025f;
    constexpr float hissStart = 0.3f, hissScale = 1.4285715f, hissAtFull = 0.012f;
    constexpr float gainDbAtFull = 4.0f;
    constexpr float flutterShare = 0.3f;
    constexpr float fastRadiansPerSecond = 34.557522f; // 5.5 Hz
    constexpr float silentValue = 0.0001f;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
}

NostalgiaStage::NostalgiaStage (juce::AudioProcessorValueTreeState& parameters)
    : macro (BlockParameters::lookUp (parameters, ParameterIDs::nostalgiaMacro))
{
}

void NostalgiaStage::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;
    // At 44100 Hz this is 1323 samples; process reads around the middle, 661.5 samples back.
    const auto ringLength = (size_t) std::max (0.0, std::ceil (ringSeconds * sampleRate));

    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        channel.shelf.designRate = channel.lowCut.designRate = sampleRate;
        channel.shelf.makePassThrough();
        channel.lowCut.makePassThrough();
        channel.shelf.reset();
        channel.lowCut.reset();
        channel.ring.assign (ringLength, 0.0f);
        channel.generator.seed (hissSeeds[c]);
        channel.pink.prepare (sampleRate);
    }

    enableCoefficient = (float) (1.0 - std::exp (-1.0 / (enableSeconds * sampleRate)));
    // No amount that gets past the minimum in process equals -1, so the first such block designs
    // the filters.
    designedAmount = -1.0f;
    writeIndex = 0;
    slowPhase = fastPhase = wowEnable = 0.0f;
}

NostalgiaStage::Amounts NostalgiaStage::amountsFor (float n) const noexcept
{
    Amounts a;
    a.drive = 4.0f * std::sqrt (n);
    // The scale brings the span above the start to 0..1: 0.65 * 1.5384616 is 1 at n = 1, which
    // puts the corner at 600 Hz.
    a.lowCut = std::clamp ((n - lowCutStart) * lowCutScale, 0.0f, 1.0f);
    a.lowCutHz = std::max (lowCutLowestHz, lowCutLowestHz + lowCutSpanHz * a.lowCut);
    // The test also keeps a negative base from reaching pow with a fractional exponent, which
    // would give NaN. At n = 1 the depth is 0.0025 s, or 110.25 samples at 44100 Hz.
    a.wowDepth = n > wowStart ? std::pow ((n - wowStart) * wowScale, wowExponent) * (float) sampleRate * wowSecondsAtFull : 0.0f;

    if (n > hissStart)
    {
        // Squaring makes the hiss rise late: n = 0.65 gives h = 0.5 and a level of 0.003, a
        // quarter of the full 0.012.
        const float h = (n - hissStart) * hissScale;
        a.hiss = h * h * hissAtFull;
    }

    a.gain = std::pow (10.0f, gainDbAtFull * n * 0.05f);
    return a;
}

double NostalgiaStage::shelfCornerFor (float n) const noexcept
{
    // Near the Nyquist frequency the shelf's poles leave the unit circle: keep it below.
    return std::min (shelfTopHz - shelfSpanHz * n, TptFilter::maxCornerRatio * sampleRate);
}

void NostalgiaStage::design (float n) noexcept
{
    designedAmount = n;
    const double pi = juce::MathConstants<double>::pi;

    // Top shelf (cookbook high shelf)
    const double A = std::pow (10.0, shelfDbPerAmount * n / 40.0);
    const double w0 = 2.0 * pi * shelfCornerFor (n) / sampleRate;
    const double cw = std::cos (w0);
    // A is the square root of the shelf's gain, hence the 40 in its exponent: at n = 1 it is about
    // 0.28 for -22 dB. This term is the cookbook's 2 * sqrt(A) * alpha.
    const double sa = 2.0 * std::sqrt (A) * std::sin (w0) / shelfAlphaDivisor;

    // Low cut (cookbook high-pass)
    const double w1 = 2.0 * pi * std::min ((double) amountsFor (n).lowCutHz, TptFilter::maxCornerRatio * sampleRate) / sampleRate;
    const double cw1 = std::cos (w1);
    const double alpha1 = std::sin (w1) / lowCutAlphaDivisor;

    for (auto& channel : channels)
    {
        channel.shelf.setNormalised (A * ((A + 1.0) + (A - 1.0) * cw + sa), -2.0 * A * ((A - 1.0) + (A + 1.0) * cw),
                                     A * ((A + 1.0) + (A - 1.0) * cw - sa), (A + 1.0) - (A - 1.0) * cw + sa,
                                     2.0 * ((A - 1.0) - (A + 1.0) * cw), (A + 1.0) - (A - 1.0) * cw - sa);
        channel.lowCut.setNormalised ((1.0 + cw1) / 2.0, -(1.0 + cw1), (1.0 + cw1) / 2.0,
                                      1.0 + alpha1, -2.0 * cw1, 1.0 - alpha1);
    }
}

float NostalgiaStage::nextPink (Channel& channel) noexcept
{
    // Scales the generator's 32 bits to 0..1, which the next line spreads to -1..1.
    const float u = (float) ((double) channel.generator() * (1.0 / 4294967296.0));
    return channel.pink.process (2.0f * u - 1.0f);
}

void NostalgiaStage::process (juce::AudioBuffer<float>& buffer) noexcept
{
    process (buffer, BlockParameters::get (macro));
}

float NostalgiaStage::stepWow (float wowTarget, float wowDepth, float slowStep, float fastStep) noexcept
{
    wowEnable += (wowTarget - wowEnable) * enableCoefficient;

    // An exponential fade merely creeps towards 0; snapping it there ends the ring reads in
    // process.
    if (wowTarget == 0.0f && wowEnable < silentValue)
        wowEnable = 0.0f;

    float offset = 0.0f;

    if (wowEnable > 0.0f)
    {
        slowPhase += slowStep;
        fastPhase += fastStep;

        if (slowPhase >= twoPi) slowPhase -= twoPi;
        if (fastPhase >= twoPi) fastPhase -= twoPi;

        // The swing reaches at most 1.3 times the depth, about 143 samples at full amount and
        // 44100 Hz, well short of the half ring it moves around.
        offset = std::sin (slowPhase) * wowDepth + std::sin (fastPhase) * wowDepth * flutterShare;
    }

    return offset;
}

float NostalgiaStage::readRing (const float* ring, int ringLength, float position) noexcept
{
    // Needs a ringLength above 0, which process checks: with 0 the position would not move and the
    // loop would not end.
    while (position < 0.0f)
        position += (float) ringLength;

    while (position >= (float) ringLength)
        position -= (float) ringLength;

    const int i0 = std::min ((int) position, ringLength - 1);
    const int i1 = i0 + 1 == ringLength ? 0 : i0 + 1;
    const float frac = position - (float) i0;
    return ring[i0] + (ring[i1] - ring[i0]) * frac;
}

void NostalgiaStage::process (juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    const float n = std::min (1.0f, amount);
    const int numSamples = buffer.getNumSamples();
    const int numChannelsHere = std::min (buffer.getNumChannels(), numChannels);

    if (! (n >= minimumAmount) || numSamples <= 0 || numChannelsHere == 0)
        return;

    const juce::ScopedNoDenormals noDenormals;
    const auto a = amountsFor (n);

    if (n != designedAmount)
        design (n);

    const int ringLength = (int) channels[0].ring.size();
    const float wowTarget = a.wowDepth > silentValue && ringLength > 0 ? 1.0f : 0.0f;
    const float slowStep = juce::MathConstants<float>::pi / (float) sampleRate;
    const float fastStep = fastRadiansPerSecond / (float) sampleRate;
    const float halfRing = (float) ringLength * 0.5f;
    const bool saturate = a.drive > silentValue;
    // At full amount the drive is 4: the input is raised 5 times and the tanh output scaled by
    // 1/3, so quiet signals gain about 1.67 and loud ones level off near 0.33.
    const float driveIn = a.drive + 1.0f, driveOut = 1.0f / (a.drive * 0.5f + 1.0f);
    const bool cutLows = a.lowCut > silentValue;
    const bool hiss = a.hiss > 0.0f;

    std::array<float*, numChannels> data {};

    for (int c = 0; c < numChannelsHere; ++c)
        data[(size_t) c] = buffer.getWritePointer (c);

    for (int s = 0; s < numSamples; ++s)
    {
        const float offset = stepWow (wowTarget, a.wowDepth, slowStep, fastStep);

        for (int c = 0; c < numChannelsHere; ++c)
        {
            auto& channel = channels[(size_t) c];
            float y = channel.shelf.process (data[(size_t) c][s]);

            if (saturate)
                y = FastMath::tanh (y * driveIn) * driveOut;

            if (ringLength > 0)
            {
                float* ring = channel.ring.data();
                // Written even while the wow is off, so that a fade-in finds recent signal in the
                // ring.
                ring[writeIndex] = y;

                // Crossfades from the direct sample to one about 15 ms older.
                if (wowEnable > 0.0f)
                    y += (readRing (ring, ringLength, (float) writeIndex - halfRing - offset) - y) * wowEnable;
            }

            if (cutLows)
                y = channel.lowCut.process (y);

            // Added after the low cut, so the cut does not thin the hiss; the gain still lifts it.
            if (hiss)
                y += nextPink (channel) * a.hiss;

            data[(size_t) c][s] = y * a.gain;
        }

        if (ringLength > 0 && ++writeIndex == ringLength)
            writeIndex = 0;
    }
}
