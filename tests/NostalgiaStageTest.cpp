/*
 * Feeds noise, sines and silence through NostalgiaStage and measures the result, or asks it
 * directly which settings an amount gives. The Stage helper prepares it for blocks of 512 and then
 * processes in blocks of 256. Filters, fades and hiss generators carry on from one run to the
 * next, so tests that need a fresh start build a new Stage.
 */
#include "render/NostalgiaStage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    struct Stage
    {
        explicit Stage (double rate = 48000.0) { stage.prepare (rate, 512); }

        // Works in place: each part points into the caller's samples without copying. The last
        // part may be short, as 2400 samples make nine blocks of 256 and one of 96.
        void run (juce::AudioBuffer<float>& audio, float amount)
        {
            for (int start = 0; start < audio.getNumSamples(); start += 256)
            {
                juce::AudioBuffer<float> part (audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                               std::min (256, audio.getNumSamples() - start));
                stage.process (part, amount);
            }
        }

        // Declared before the stage, which is built on its parameters and so must be destroyed
        // first.
        TestSupport::ParameterHost host;
        NostalgiaStage stage { host.parameters };
    };
}

TEST (NostalgiaStageTest, BelowTheThresholdTheMixIsUntouched)
{
    Stage s;
    const auto in = TestSupport::whiteNoise (2, 1024);

    // A value just under 0.001, the smallest amount run as active in the low-rate test, and a
    // negative one behave like 0.
    for (const float amount : { 0.0f, 0.0009f, -1.0f })
    {
        auto out = in;
        s.run (out, amount);
        EXPECT_TRUE (TestSupport::sameSamples (in, out)) << amount;
    }

    // Through the parameter too (its default is 0).
    auto out = in;
    // This overload takes no amount and reads it from the host's parameter.
    s.stage.process (out);
    EXPECT_TRUE (TestSupport::sameSamples (in, out));
}

TEST (NostalgiaStageTest, WhatTheMacroSets)
{
    Stage s;
    auto& stage = s.stage;

    // No wow or hiss up to 0.2; hiss from 0.3; the low cut from 0.35.
    struct Case
    {
        float n;
        bool wow, hiss, lowCut;
    };

    // Each limit is tested at its exact value, where the effect is still off, and a little above:
    // at 0.3 there is no hiss, at 0.32 there is.
    for (const auto& c : { Case { 0.2f, false, false, false }, Case { 0.25f, true, false, false },
                           Case { 0.3f, true, false, false }, Case { 0.32f, true, true, false },
                           Case { 0.35f, true, true, false }, Case { 0.4f, true, true, true } })
    {
        const auto a = stage.amountsFor (c.n);
        EXPECT_EQ (a.wowDepth > 0.0f, c.wow) << c.n;
        EXPECT_EQ (a.hiss > 0.0f, c.hiss) << c.n;
        EXPECT_EQ (a.lowCut > 0.0f, c.lowCut) << c.n;
    }

    // At full: shelf at 2400 Hz, low cut at 600 Hz, +4 dB, hiss 0.012, wow of 2.5 ms.
    const auto full = stage.amountsFor (1.0f);
    EXPECT_DOUBLE_EQ (stage.shelfCornerFor (1.0f), 2400.0);
    EXPECT_FLOAT_EQ (full.lowCutHz, 600.0f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (full.gain), 4.0f, 1e-4f);
    EXPECT_NEAR (full.hiss, 0.012f, 1e-6f);
    // The depth is in samples: 2.5 ms at 48 kHz is 120.
    EXPECT_NEAR (full.wowDepth, 120.0f, 1e-3f);
    EXPECT_FLOAT_EQ (full.drive, 4.0f);
}

TEST (NostalgiaStageTest, FullAmountClosesTheTopAndCutsTheLows)
{
    // Quiet sines, so that the saturation stays nearly linear.
    const auto levelAt = [] (double hz) {
        // A new stage for each frequency, so no filter or delay state leaks from one measurement
        // into the next.
        Stage stage;
        const int n = 48000;
        juce::AudioBuffer<float> audio (1, n);

        for (int i = 0; i < n; ++i)
            audio.setSample (0, i, 0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0));

        stage.run (audio, 1.0f);
        // Only the second half is measured, after the stage has settled. Dividing by the input's
        // RMS makes 0 dB mean an unchanged level.
        return juce::Decibels::gainToDecibels (audio.getRMSLevel (0, n / 2, n / 2) / (0.05f / std::sqrt (2.0f)));
    };

    // 1200 Hz lies between the 600 Hz low cut and the 2400 Hz shelf. Comparing with it cancels the
    // stage's overall gain.
    const float centre = levelAt (1200.0);
    EXPECT_LT (levelAt (80.0), centre - 6.0f);
    EXPECT_LT (levelAt (12000.0), centre - 12.0f);
}

TEST (NostalgiaStageTest, TurningDownFadesTheWowOverAbout50Ms)
{
    Stage s;
    auto audio = TestSupport::whiteNoise (2, 48000);
    s.run (audio, 0.5f);
    EXPECT_NEAR (s.stage.getWowEnable(), 1.0f, 1e-4f);

    auto fade = TestSupport::whiteNoise (2, 2400); // 50 ms
    s.run (fade, 0.1f);
    // 0.1 is below the 0.2 where wow begins, so it fades towards 0. After one 50 ms time constant
    // about 0.37 is left.
    EXPECT_NEAR (s.stage.getWowEnable(), std::exp (-1.0f), 0.01f);

    auto rest = TestSupport::whiteNoise (2, 48000);
    s.run (rest, 0.1f);
    // A further second is 20 time constants, which alone would leave about 2e-9, so an exact 0
    // means the tiny remainder is dropped.
    EXPECT_EQ (s.stage.getWowEnable(), 0.0f);
}

TEST (NostalgiaStageTest, AMonoBufferUsesTheLeftHiss)
{
    Stage mono, stereo;
    // The input is silent, so the output is the hiss alone. Exact equality needs both stages to
    // start their left generator alike, whatever the channel count.
    juce::AudioBuffer<float> m (1, 4096), st (2, 4096);
    m.clear();
    st.clear();
    mono.run (m, 1.0f);
    stereo.run (st, 1.0f);

    EXPECT_GT (m.getRMSLevel (0, 0, 4096), 1e-4f) << "the hiss sounds";

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (m.getSample (0, i), st.getSample (0, i)) << i;

    // Two one-channel views of the same buffer, the second starting at channel 1.
    EXPECT_FALSE (TestSupport::sameSamples (juce::AudioBuffer<float> (st.getArrayOfWritePointers(), 1, 4096),
                                            juce::AudioBuffer<float> (st.getArrayOfWritePointers() + 1, 1, 4096)))
        << "each channel has its own generator";
}

TEST (NostalgiaStageTest, LowRatesKeepTheShelfStable)
{
    // At 22.05 and 32 kHz the shelf's corner for small amounts would sit above the Nyquist frequency.
    for (const double rate : { 22050.0, 32000.0 })
    {
        for (const float amount : { 0.001f, 0.01f, 0.1f })
        {
            Stage s (rate);
            // The corner is held to 0.45 of the rate, 9922.5 Hz at 22.05 kHz, where Nyquist is
            // 11025 Hz.
            EXPECT_LE (s.stage.shelfCornerFor (amount), 0.45 * rate);
            auto audio = TestSupport::whiteNoise (2, (int) rate);
            // Measured before the run, which overwrites the input.
            const float before = audio.getRMSLevel (0, 0, audio.getNumSamples());
            s.run (audio, amount);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << rate << " " << amount;

            // An unstable filter may still give finite values within a second, so growth is
            // checked as well.
            EXPECT_LT (audio.getMagnitude (0, audio.getNumSamples()), 2.0f);
            EXPECT_NEAR (audio.getRMSLevel (0, 0, audio.getNumSamples()), before, before * 0.5f);
        }
    }
}

TEST (NostalgiaStageTest, FullAmountWaversThePitch)
{
    // A held A4 at full amount: the wow (0.5 Hz, about 0.8 %) and the flutter (5.5 Hz, about 2.6 %)
    // together swing the period by up to about 3.4 % either way.
    Stage s;
    // Leaving out the first second keeps three, or one and a half wow cycles, enough to meet both
    // extremes.
    const int n = 4 * 48000;
    juce::AudioBuffer<float> audio (1, n);

    for (int i = 0; i < n; ++i)
        audio.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));

    s.run (audio, 1.0f);

    // Rising zero crossings, interpolated, after the first second.
    std::vector<double> crossings;

    for (int i = 48000; i + 1 < n; ++i)
    {
        const float a = audio.getSample (0, i), b = audio.getSample (0, i + 1);

        // A straight line between the two samples finds the crossing: a = -0.1 and b = 0.3 give i
        // + 0.25. The condition keeps a - b below zero, so the division is defined.
        if (a < 0.0f && b >= 0.0f)
            crossings.push_back (i + a / (a - b));
    }

    double highest = 0.0, lowest = 0.0;

    for (size_t k = 1; k < crossings.size(); ++k)
    {
        // Turns one period into a relative frequency error: 105.5 samples are about 455 Hz, or
        // +0.034.
        const double deviation = 48000.0 / (crossings[k] - crossings[k - 1]) / 440.0 - 1.0;
        highest = std::max (highest, deviation);
        lowest = std::min (lowest, deviation);
    }

    EXPECT_NEAR (highest, 0.034, 0.005);
    EXPECT_NEAR (lowest, -0.034, 0.005);
}
