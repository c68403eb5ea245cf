/*
 * Checks how piano settings turn into the levels and gains of a block, first through the
 * conversion functions alone, then through pianoBlock on the parameters of a whole processor.
 */
#include "render/PianoHandOff.h"
#include "core/VelmoProcessor.h"
#include "render/BlockParameters.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using TestSupport::setParameter;

TEST (PianoHandOff, MicrophoneGainsAndPedalNoise)
{
    // Silence is exact, not just very small: -59.9 dB still gives zero, while -59.8 dB already
    // follows the usual curve, 10^(-59.8 / 20) = 0.001023.
    EXPECT_EQ (PianoHandOff::microphoneGain (-60.0f), 0.0f);
    EXPECT_EQ (PianoHandOff::microphoneGain (-59.9f), 0.0f);
    EXPECT_NEAR (PianoHandOff::microphoneGain (-59.8f), 0.001023f, 1e-5f);
    EXPECT_FLOAT_EQ (PianoHandOff::microphoneGain (0.0f), 1.0f);
    EXPECT_NEAR (PianoHandOff::microphoneGain (24.0f), 15.8489f, 1e-3f);

    // The first argument is shaped by a power of 1.4 and then halved, so 0.5 gives about 0.379 x
    // 0.5 = 0.189. A zero second argument silences it.
    EXPECT_NEAR (PianoHandOff::pedalNoiseLevel (1.0f, 1.0f), 0.5f, 1e-6f);
    EXPECT_NEAR (PianoHandOff::pedalNoiseLevel (0.5f, 1.0f), std::pow (0.5f, 1.4f) * 0.5f, 1e-6f);
    EXPECT_EQ (PianoHandOff::pedalNoiseLevel (0.5f, 0.0f), 0.0f);
}

TEST (PianoHandOff, PianoBlockFollowsTheParameters)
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
    setParameter (p, "velCurveHandleX", 0.3f);
    setParameter (p, "stretchTuning", 0.25f);
    setParameter (p, "movementOn", 1.0f);
    setParameter (p, "movementIntensity", 2.0f);

    const BlockParameters parameters (p.parameters);
    auto block = PianoHandOff::pianoBlock (parameters);
    EXPECT_NEAR (block.voices.keyNoiseLevel, 0.4f, 1e-6f);
    EXPECT_NEAR (block.voices.feltLevel, 0.25f, 1e-6f);
    EXPECT_NEAR (block.voices.damperLevel, 0.6f, 1e-6f);
    EXPECT_NEAR (block.voices.releaseSampleLevel, 0.036f, 1e-6f);
    EXPECT_NEAR (block.velocityHandleX, 0.3f, 1e-6f);
    EXPECT_NEAR (block.stretchTuning, 0.25f, 1e-6f);
    EXPECT_TRUE (block.movementOn);
    EXPECT_EQ (block.movementIntensity, 2);

    // The faders as linear gains: -60 dB is silence.
    EXPECT_EQ (block.microphoneGains[0], 1.0f);
    // Gains are indexed by microphone: 1 is the overhead, 2 the room at 10^(-6 / 20) = 0.501.
    // Index 0 was left at its default.
    EXPECT_EQ (block.microphoneGains[1], 0.0f);
    EXPECT_NEAR (block.microphoneGains[2], 0.501187f, 1e-5f);

    // The same BlockParameters object is used again, so pianoBlock must see the value as it is
    // now, not as it was at construction.
    setParameter (p, "feltOn", 0.0f);
    EXPECT_EQ (PianoHandOff::pianoBlock (parameters).voices.feltLevel, 0.0f);
}
