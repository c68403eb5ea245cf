/*
 * Keeps two ring lines that are read at one shared, gliding distance. The reads are added to the
 * dry signal, and their filtered, saturated copies go back into the opposite line, so a sound on
 * the left echoes left, then right, then left. prepare sizes the lines for the sample rate before
 * process can do any work. Lines, feedback states and wow phases carry over between blocks, and a
 * silent mix clears the lines and feedback states once.
 */
#include "render/FxDelay.h"

#include "render/FastMath.h"
#include "render/FxRamp.h"
#include "render/VectorLanes.h"

#include <cmath>
#include <iterator>
#include <numbers>

namespace
{
    constexpr double rampSeconds = 0.02, timeSeconds = 0.05;
    constexpr double longestSeconds = 4.0;
    constexpr int margin = 8;
    constexpr float modulatedFrom = 0.1f; // feedback from which the time wavers
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
}

void FxDelay::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;
    // At 44.1 kHz this is 176408 samples; the margin leaves the interpolation room around the
    // longest read.
    length = (int) std::ceil (longestSeconds * sampleRate) + margin;
    lineA.assign ((size_t) length, 0.0f);
    lineB.assign ((size_t) length, 0.0f);
    writeIndex = 0;
    clearFeedbackStates();
    wowPhase = flutterPhase = 0.0f;
    dcCoefficient = (float) (1.0 - 2.0 * std::numbers::pi * 20.0 / sampleRate);
    FxRamp::prepare (timeRamp, sampleRate, timeSeconds, timeRamp.getTargetValue());
    FxRamp::prepare (mixRamp, sampleRate, rampSeconds, 0.0f);
    active = false;
}

void FxDelay::clearFeedbackStates() noexcept
{
    lowA = lowB = 0.0f;
    dcInA = dcOutA = dcInB = dcOutB = 0.0f;
}

void FxDelay::release() noexcept
{
    std::vector<float>().swap (lineA);
    std::vector<float>().swap (lineB);
    clearFeedbackStates();
}

double FxDelay::timeFor (const FxSettings& s, double bpm) noexcept
{
    const int sync = FxSettings::choiceIndex (s.delaySync);

    // Index 0 is the free time, and an index outside the table falls back to it as well.
    if (sync <= 0 || sync >= (int) std::size (beats))
        return s.delayTime;

    // Half a beat at 120 bpm gives 60 / 120 * 0.5 = 0.25 s.
    return 60.0 / bpm * beats[sync];
}

float FxDelay::stepWowAndFlutter (float delay, bool modulated, float rate, float wowStep, float flutterStep) noexcept
{
    float mod = 0.0f;

    if (modulated)
    {
        // The waver grows with the delay up to one second: half a second at 44.1 kHz swings by
        // about 11 samples of wow and 2.2 of flutter.
        const float seconds = juce::jlimit (0.0f, 1.0f, delay / rate);
        mod = 0.0005f * rate * seconds * std::sin (wowPhase) + 0.0001f * rate * seconds * std::sin (flutterPhase);
    }

    // The phases advance even without modulation, so they run on at a steady pace whatever the
    // feedback does.
    wowPhase += wowStep;
    flutterPhase += flutterStep;

    if (wowPhase >= twoPi)
        wowPhase -= twoPi;

    if (flutterPhase >= twoPi)
        flutterPhase -= twoPi;

    return mod;
}

void FxDelay::process (juce::AudioBuffer<float>& buffer, const FxSettings& s, double bpm) noexcept
{
    FxRamp::setTarget (mixRamp, FxSettings::isOn (s.delayOn) ? s.delayMix : 0.0f);

    if (lineA.empty())
        return;

    if (FxRamp::isSilent (mixRamp))
    {
        // The flag limits the clearing of these long lines to the first silent block.
        if (active)
        {
            std::fill (lineA.begin(), lineA.end(), 0.0f);
            std::fill (lineB.begin(), lineB.end(), 0.0f);
            clearFeedbackStates();
            active = false;
        }

        return;
    }

    active = true;
    const float feedback = s.delayFeedback;

    // A tempo of 0 gives an infinite time, which this turns into the longest delay.
    FxRamp::setTarget (timeRamp, (float) std::min ((double) (length - margin), timeFor (s, bpm) * sampleRate));

    const float smoothing = 1.0f - (float) std::exp (-2.0 * std::numbers::pi * 6000.0 / sampleRate);
    const float rate = (float) sampleRate;
    const float wowStep = twoPi * 1.2f / rate, flutterStep = twoPi * 8.0f / rate;
    const bool stereo = buffer.getNumChannels() > 1;
    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : nullptr;
    auto* a = lineA.data();
    auto* b = lineB.data();
    const int n = length;
    const auto wrap = [n] (int index) { return index < 0 ? index + n : (index >= n ? index - n : index); };

    for (int i = 0, count = buffer.getNumSamples(); i < count; ++i)
    {
        const float inL = left[i];
        // In mono both lines get the same input, so the left output needs line A alone.
        const float inR = stereo ? right[i] : inL;
        const float e = timeRamp.getNextValue();
        const float mod = stepWowAndFlutter (e, feedback >= modulatedFrom, rate, wowStep, flutterStep);
        // The lines are read before this sample is written, so the nearest stored sample lies at
        // distance 1.
        const float d = juce::jlimit (1.0f, (float) (length - 4), e + mod);
        const float readA = FxRamp::catmullRom (a, writeIndex, d, wrap);
        const float readB = FxRamp::catmullRom (b, writeIndex, d, wrap);

        // The output takes the unfiltered read, so the first echo stays bright and each further
        // pass round the loop darkens it.
        lowA += (readA - lowA) * smoothing;
        lowB += (readB - lowB) * smoothing;
        // Both lines through the shaper at once, each lane as the scalar shaper gives it.
        const auto shaped = FastMath::tanhLanes (VectorLanes::Quad { lowA * feedback, lowB * feedback, 0.0f, 0.0f });
        const float sA = shaped[0];
        const float sB = shaped[1];
        // A one-pole high-pass near 20 Hz: a constant sA cancels against dcInA and the rest
        // decays, so no offset builds up in the loop.
        dcOutA = sA - dcInA + dcCoefficient * dcOutA;
        dcInA = sA;
        dcOutB = sB - dcInB + dcCoefficient * dcOutB;
        dcInB = sB;

        a[writeIndex] = inL + dcOutB;
        b[writeIndex] = inR + dcOutA;

        // The length is not a power of two at every rate, so the index wraps by comparison.
        if (++writeIndex == length)
            writeIndex = 0;

        const float m = mixRamp.getNextValue();
        left[i] = inL + readA * m;

        if (stereo)
            right[i] = inR + readB * m;
    }
}
