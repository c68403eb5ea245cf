/*
 * Writes the input, mixed to mono, into a ring of samples and reads it back at four slowly
 * swinging distances, then low-passes the four reads and pans them into left and right. The block
 * loop works on lane copies of the voices and stores phase and filter state back at its end, so
 * the next block carries on smoothly. prepare has to size the line first: after release it is
 * empty and process leaves the buffer as it is.
 */
#include "render/FxChorus.h"

#include "render/FxRamp.h"
#include "render/VectorLanes.h"

#include <cmath>
#include <numbers>

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr int mask = FxChorus::lineLength - 1;

    // clang-format off
    struct VoiceDesign { float phase, rateFactor, depthAt44k, pan; };
    constexpr VoiceDesign designs[4] { { 0.0f, 0.513f, 12.0f, -0.7f }, { 0.25f, 0.863f, 10.0f, 0.7f },
                                       { 0.5f, 1.217f, 8.0f, -0.3f },  { 0.75f, 0.697f, 11.0f, 0.3f } };
    // clang-format on
}

void FxChorus::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;
    line.assign ((size_t) lineLength, 0.0f);
    writeIndex = 0;

    for (size_t v = 0; v < voices.size(); ++v)
    {
        const auto& d = designs[v];
        // Depth is in samples at 44.1 kHz and scales to keep its time: 12 becomes 24 at 88.2 kHz.
        // The gains are equal-power: pan -0.7 gives 0.92 left and 0.39 right, whose squares add up
        // to 1.
        voices[v] = { d.phase, d.rateFactor, d.depthAt44k * (float) (sampleRate / 44100.0), d.pan, 0.0f,
                      std::sqrt ((1.0f - d.pan) * 0.5f), std::sqrt ((1.0f + d.pan) * 0.5f) };
    }

    FxRamp::prepare (mixRamp, sampleRate, rampSeconds, 0.0f);
    active = false;
}

void FxChorus::release() noexcept
{
    std::vector<float>().swap (line);
}

bool FxChorus::restWhileSilent() noexcept
{
    if (! FxRamp::isSilent (mixRamp))
    {
        active = true;
        return false;
    }

    // Silent, the line and the voices' filters empty once and then rest.
    if (active)
    {
        // Otherwise the next rise of the mix would play sound left over from before the pause.
        std::fill (line.begin(), line.end(), 0.0f);

        for (auto& v : voices)
            v.state = 0.0f;

        active = false;
    }

    return true;
}

void FxChorus::process (juce::AudioBuffer<float>& buffer, const FxSettings& s) noexcept
{
    FxRamp::setTarget (mixRamp, FxSettings::isOn (s.chorusOn) ? s.chorusMix : 0.0f);

    if (line.empty() || restWhileSilent())
        return;

    // Phases count in cycles, so a chorusRate of 1 turns the first voice 2 * 0.513 = 1.026 times a
    // second.
    const float step = s.chorusRate * 2.0f / (float) sampleRate;
    const float smoothing = 1.0f - (float) std::exp (-2.0 * std::numbers::pi * 9000.0 / sampleRate);
    // A centre of 3 ms, 132.3 samples at 44.1 kHz, so a depth of 12 swings between 120.3 and
    // 144.3, well inside the line.
    const float base = 3.0f * (float) sampleRate * 0.001f;
    const bool stereo = buffer.getNumChannels() > 1;
    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : nullptr;
    auto* data = line.data();

    // The four voices side by side, one in each lane: their sines and their Catmull-Rom reads.
    using Quad = VectorLanes::Quad;
    Quad phase {}, steps {}, depth {}, state {}, leftGain {}, rightGain {};

    for (size_t v = 0; v < voices.size(); ++v)
    {
        phase[v] = voices[v].phase;
        steps[v] = voices[v].rateFactor * step;
        depth[v] = voices[v].depth;
        state[v] = voices[v].state;
        leftGain[v] = voices[v].leftGain;
        rightGain[v] = voices[v].rightGain;
    }

    for (int i = 0, n = buffer.getNumSamples(); i < n; ++i)
    {
        data[writeIndex] = stereo ? (left[i] + right[i]) * 0.5f : left[i];
        writeIndex = (writeIndex + 1) & mask;

        Quad x0 {}, x1 {}, x2 {}, x3 {}, f {}, delay {};

        for (int v = 0; v < 4; ++v)
        {
            delay[v] = base + depth[v] * std::sin (twoPi * phase[v]);
            const int whole = (int) delay[v];
            f[v] = delay[v] - (float) whole;
            const int j = writeIndex - whole;
            // x0 is one sample newer than x1, x2 and x3 are older, and f moves from x1 towards x2.
            // The mask also wraps a negative index: -1 becomes 8191.
            x0[v] = data[(j + 1) & mask];
            x1[v] = data[j & mask];
            x2[v] = data[(j - 1) & mask];
            x3[v] = data[(j - 2) & mask];
        }

        state += (FxRamp::catmullRom (x0, x1, x2, x3, f) - state) * smoothing;
        const Quad wetLeftLanes = leftGain * state, wetRightLanes = rightGain * state;
        const float wetLeft = wetLeftLanes[0] + wetLeftLanes[1] + wetLeftLanes[2] + wetLeftLanes[3];
        const float wetRight = wetRightLanes[0] + wetRightLanes[1] + wetRightLanes[2] + wetRightLanes[3];

        phase += steps;
        phase = phase >= 1.0f ? phase - 1.0f : phase;

        const float m = mixRamp.getNextValue();
        // 0.25 averages the four voices; at m = 1 dry and average each weigh 0.5.
        left[i] = left[i] * (1.0f - 0.5f * m) + 0.25f * wetLeft * 0.5f * m;

        if (stereo)
            right[i] = right[i] * (1.0f - 0.5f * m) + 0.25f * wetRight * 0.5f * m;
    }

    for (size_t v = 0; v < voices.size(); ++v)
    {
        voices[v].phase = phase[v];
        voices[v].state = state[v];
    }
}
