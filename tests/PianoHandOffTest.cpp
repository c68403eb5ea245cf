#include "render/PianoHandOff.h"
#include "core/VelmoProcessor.h"
#include "render/BlockParameters.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using TestSupport::setParameter;

TEST (PianoHandOff, VelocityCurveTable)
{
    PianoHandOff::Table table {};

    // A handle on the diagonal takes the linear branch and gives the identity.
    PianoHandOff::buildVelocityCurve (table, 0.5f, 0.5f);
    for (int v = 0; v < 128; ++v)
        EXPECT_NEAR (table[(size_t) v], (float) v / 127.0f, 1e-6f) << v;

    // Any handle: the ends are 0 and 1, the curve never falls, and it bends toward the handle.
    struct Case
    {
        float hx, hy;
        bool above;
    };
    for (const auto& c : { Case { 0.63f, 0.54f, false }, Case { 0.2f, 0.8f, true }, Case { 0.9f, 0.1f, false }, Case { 0.0f, 1.0f, true } })
    {
        PianoHandOff::buildVelocityCurve (table, c.hx, c.hy);
        EXPECT_NEAR (table[0], 0.0f, 1e-6f);
        EXPECT_NEAR (table[127], 1.0f, 1e-6f);

        for (int v = 1; v < 128; ++v)
            EXPECT_GE (table[(size_t) v] + 1e-6f, table[(size_t) v - 1]) << c.hx << " " << v;

        EXPECT_EQ (table[64] > 64.0f / 127.0f, c.above) << c.hx;
    }
}

TEST (PianoHandOff, StretchTableAndMicrophoneGains)
{
    PianoHandOff::Table table {};
    PianoHandOff::buildStretchTable (table, 0.0f);
    for (float cents : table)
        EXPECT_EQ (cents, 0.0f);

    PianoHandOff::buildStretchTable (table, 1.0f);
    EXPECT_NEAR (table[127], 25.0f, 1e-4f);
    EXPECT_EQ (table[57], 0.0f);
    EXPECT_NEAR (table[21], -3.40f, 0.01f);

    EXPECT_EQ (PianoHandOff::microphoneGain (-60.0f), 0.0f);
    EXPECT_EQ (PianoHandOff::microphoneGain (-59.9f), 0.0f);
    EXPECT_NEAR (PianoHandOff::microphoneGain (-59.8f), 0.001023f, 1e-5f);
    EXPECT_FLOAT_EQ (PianoHandOff::microphoneGain (0.0f), 1.0f);
    EXPECT_NEAR (PianoHandOff::microphoneGain (24.0f), 15.8489f, 1e-3f);

    EXPECT_NEAR (PianoHandOff::pedalNoiseLevel (1.0f, 1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR (PianoHandOff::pedalNoiseLevel (0.5f, 1.0f), std::pow (0.5f, 1.4f) * 0.5f, 1e-6f);
    EXPECT_EQ (PianoHandOff::pedalNoiseLevel (0.5f, 0.0f), 0.0f);
}

TEST (PianoHandOff, VoiceSettingsFollowTheParameters)
{
    VelmoProcessor p;
    setParameter (p, "keyNoise", 0.4f);
    setParameter (p, "keyNoiseOn", 1.0f);
    setParameter (p, "feltOn", 1.0f);
    setParameter (p, "feltVolume", 0.5f);
    setParameter (p, "damperNoise", 0.6f);
    setParameter (p, "damperNoiseOn", 1.0f);
    setParameter (p, "micOverGain", -60.0f);
    setParameter (p, "micRoomGain", -6.0f);

    const BlockParameters parameters (p.parameters);

    // A flat one-microphone library: the faders have no effect, the close signal is at unity.
    p.sampler.structuredLibrary.store (false);
    auto settings = PianoHandOff::makeVoiceSettings (parameters, p.sampler);
    EXPECT_EQ (settings.targetGains, (std::array<float, 3> { 1.0f, 0.0f, 0.0f }));
    EXPECT_NEAR (settings.keyNoiseLevel, 0.4f, 1e-6f);
    EXPECT_NEAR (settings.feltLevel, 0.25f, 1e-6f);
    EXPECT_NEAR (settings.damperLevel, 0.6f, 1e-6f);
    EXPECT_NEAR (settings.releaseSampleLevel, 0.036f, 1e-6f);
    EXPECT_TRUE (settings.startJitter);
    EXPECT_EQ (settings.velocityCurve, p.sampler.velocityCurve.data());
    EXPECT_EQ (settings.stretchCents, p.sampler.stretchTable.data());
    EXPECT_EQ (settings.synth, &p.sampler.synthesiser);
    EXPECT_EQ (settings.noisePlayer, &p.sampler.mechanicalPlayer);

    // Separate microphones: -60 dB is silence.
    p.sampler.structuredLibrary.store (true);
    settings = PianoHandOff::makeVoiceSettings (parameters, p.sampler);
    EXPECT_EQ (settings.targetGains[1], 0.0f);
    EXPECT_NEAR (settings.targetGains[2], 0.501187f, 1e-5f);

    setParameter (p, "feltOn", 0.0f);
    EXPECT_EQ (PianoHandOff::makeVoiceSettings (parameters, p.sampler).feltLevel, 0.0f);
}
