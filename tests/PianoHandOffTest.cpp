#include "render/PianoHandOff.h"
#include "core/VelmoProcessor.h"
#include "render/BlockParameters.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using TestSupport::setParameter;

TEST (PianoHandOff, MicrophoneGainsAndPedalNoise)
{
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
    ASSERT_FALSE (p.sampler.isStructuredLibrary());
    auto settings = PianoHandOff::makeVoiceSettings (parameters, p.sampler);
    EXPECT_EQ (settings.targetGains, (std::array<float, 3> { 1.0f, 0.0f, 0.0f }));
    EXPECT_NEAR (settings.keyNoiseLevel, 0.4f, 1e-6f);
    EXPECT_NEAR (settings.feltLevel, 0.25f, 1e-6f);
    EXPECT_NEAR (settings.damperLevel, 0.6f, 1e-6f);
    EXPECT_NEAR (settings.releaseSampleLevel, 0.036f, 1e-6f);
    EXPECT_TRUE (settings.startJitter);
    EXPECT_EQ (settings.velocityCurve, p.sampler.getVelocityCurve().getTable().data());
    EXPECT_EQ (settings.stretchCents, p.sampler.getStretchTable().getTable().data());
    EXPECT_EQ (settings.synth, &p.sampler.getSynthesiser());
    EXPECT_EQ (settings.noisePlayer, &p.sampler.getMechanicalPlayer());

    // Separate microphones: -60 dB is silence.
    const auto gains = PianoHandOff::microphoneTargets (parameters, true);
    EXPECT_EQ (gains[1], 0.0f);
    EXPECT_NEAR (gains[2], 0.501187f, 1e-5f);

    setParameter (p, "feltOn", 0.0f);
    EXPECT_EQ (PianoHandOff::makeVoiceSettings (parameters, p.sampler).feltLevel, 0.0f);
}
