#include "render/RoomAirGenerator.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using TestSupport::rms;

namespace
{
    constexpr int maximumBlock = 512;
}

TEST (RoomAirGenerator, RoomAirLevelAndFallback)
{
    EXPECT_EQ (RoomAirGenerator::levelFor (false, 1.0f), 0.0f);
    EXPECT_NEAR (RoomAirGenerator::levelFor (true, 1.0f), 0.354f, 1e-6f);
    EXPECT_NEAR (RoomAirGenerator::levelFor (true, 0.5f), 0.125f * 0.354f, 1e-6f);

    RoomAirGenerator air;
    air.prepare (48000.0, maximumBlock);
    EXPECT_NEAR (air.getLowCoefficient(), 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * 90.0f / 48000.0f), 1e-6f);
    juce::Random random (3);

    // At or below 0.001 nothing is added.
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    air.render (buffer, 4800, RoomAirGenerator::minimumLevel, random);
    EXPECT_EQ (buffer.getMagnitude (0, 4800), 0.0f);

    // Above it both channels get their own noise.
    air.render (buffer, 4800, 0.354f, random);
    EXPECT_GT (rms (buffer, 0), 1e-4f);
    EXPECT_GT (rms (buffer, 1), 1e-4f);
    EXPECT_NE (buffer.getSample (0, 4000), buffer.getSample (1, 4000));

    // A mono buffer gets channel 0 only, without touching memory beyond it.
    juce::AudioBuffer<float> mono (1, 256);
    mono.clear();
    air.render (mono, 256, 0.354f, random);
    EXPECT_GT (mono.getMagnitude (0, 0, 256), 0.0f);
}
