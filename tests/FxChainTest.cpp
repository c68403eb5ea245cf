#include "render/FxChain.h"
#include "render/LoopPlayer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    juce::AudioBuffer<float> silence (int channels, int n)
    {
        juce::AudioBuffer<float> b (channels, n);
        b.clear();
        return b;
    }

    juce::AudioBuffer<float> sine (int channels, int n, double hz, float amplitude, double sampleRate = rate)
    {
        auto b = silence (channels, n);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * i / sampleRate));

        return b;
    }

    juce::AudioBuffer<float> noise (int channels, int n, float amplitude, int seed = 11)
    {
        juce::Random random (seed);
        auto b = silence (channels, n);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

        return b;
    }

    /** Runs `stage` over `buffer` in blocks of `size` samples. */
    void inBlocks (juce::AudioBuffer<float>& buffer, const std::function<void (juce::AudioBuffer<float>&)>& stage, int size = block)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += size)
        {
            juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                            std::min (size, buffer.getNumSamples() - start));
            stage (slice);
        }
    }

    float rmsOf (const juce::AudioBuffer<float>& b, int channel, int start, int n)
    {
        return b.getRMSLevel (channel, start, n);
    }

    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)))
                    return false;

        return true;
    }

    void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << " sample " << i;
    }

    struct Chain
    {
        explicit Chain (double sampleRate = rate, int maximumBlock = block, int seed = 5)
        {
            chain.getRandom().setSeed (seed);
            chain.prepare (sampleRate, maximumBlock);
        }

        void run (juce::AudioBuffer<float>& buffer, const FxSettings& s, int size = block, double bpm = 120.0)
        {
            inBlocks (
                buffer, [&] (juce::AudioBuffer<float>& b) { chain.process (b, s, bpm); }, size);
        }

        FxChain chain;
    };
}

//==============================================================================
// The frame

TEST (FxChain, LatencyIsTheOversamplersRoundedDelayAtCommonRates)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        Chain c (sampleRate);
        EXPECT_EQ (c.chain.latencySamples(), 4) << sampleRate;
    }
}

TEST (FxChain, AtItsDefaultsAnImpulseLeavesLateOnlyThroughTheDcBlocker)
{
    Chain c;
    auto in = silence (2, 2048);
    in.setSample (0, 10, 1.0f);
    in.setSample (1, 10, 1.0f);
    auto out = in;
    c.run (out, FxSettings {});

    // What a bare DC blocker makes of the impulse delayed by the chain's latency.
    auto expected = silence (2, 2048);
    expected.setSample (0, 10 + c.chain.latencySamples(), 1.0f);
    expected.setSample (1, 10 + c.chain.latencySamples(), 1.0f);
    DcBlocker blocker;
    blocker.prepare (rate, block);
    blocker.process (expected);

    expectIdentical (out, expected);
}

TEST (FxChain, EmptyBlockChangesOnlyTheOncePerBlockSteps)
{
    Chain withEmpty, without;
    const auto s = FxSettings::everyStageOn();
    auto empty = silence (2, 0);
    withEmpty.chain.process (empty, s, 120.0);

    auto a = noise (2, 4096, 0.3f);
    auto b = a;
    withEmpty.run (a, s);
    without.run (b, s);
    expectIdentical (a, b);
}

TEST (FxChain, LongerBlocksThanPreparedAreProcessedInSlices)
{
    Chain sliced (rate, 64), stepped (rate, 64);
    const auto s = FxSettings::everyStageOn();
    auto a = noise (2, 200, 0.3f);
    auto b = a;

    sliced.chain.process (a, s, 120.0); // one block of 200 after preparing for 64
    stepped.run (b, s, 64);
    expectIdentical (a, b);
}

TEST (FxChain, BlockAfterReleaseSkipsTheEmptiedLines)
{
    Chain c;
    auto s = FxSettings::everyStageOn();
    auto warm = noise (2, 4096, 0.3f);
    c.run (warm, s);

    c.chain.reset();
    auto out = noise (2, 1024, 0.3f);
    c.run (out, s);

    EXPECT_TRUE (allFinite (out));

    // The next preparation sizes the lines again.
    c.chain.prepare (rate, block);
    auto again = noise (2, 4096, 0.3f);
    c.run (again, s);
    EXPECT_TRUE (c.chain.getDelay().isActive());
    EXPECT_TRUE (allFinite (again));
}

TEST (FxChain, NoSampleRateFallsBackToTheSafeRate)
{
    Chain c (0.0, 8);
    auto out = noise (2, 256, 0.3f);
    c.run (out, FxSettings::everyStageOn(), 8);
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (c.chain.latencySamples(), 4);
}

TEST (FxChain, EveryStageAtOnceStaysFiniteAtEveryRateAndRepeatsWithTheSameSeed)
{
    for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0, 176400.0, 192000.0 })
    {
        Chain first (sampleRate), second (sampleRate);
        auto a = noise (2, (int) sampleRate, 0.5f);
        auto b = a;
        first.run (a, FxSettings::everyStageOn());
        second.run (b, FxSettings::everyStageOn());
        EXPECT_TRUE (allFinite (a)) << sampleRate;
        expectIdentical (a, b);
    }
}

//==============================================================================
// Compressor

TEST (FxCompressor, SoftKneeGainReduction)
{
    struct Case
    {
        float over, reduction;
    };
    const float slope = 0.75f; // ratio 4
    const Case cases[] { { -4.0f, 0.0f }, { -3.0f, 0.0f }, { 0.0f, 0.5625f }, { 3.0f, 2.25f }, { 10.0f, 7.5f } };

    for (const auto& c : cases)
        EXPECT_NEAR (FxCompressor::gainReductionDb (c.over, slope), c.reduction, 1.0e-5f) << c.over;
}

TEST (FxCompressor, SteadyGainWithMakeupOnlyBelowMinusSixDb)
{
    struct Case
    {
        float threshold;
        int channels;
        float expectedDb;
    };
    // A constant 0.5 has a mean square of 0.25 (-6.02 dB).
    const float level = 10.0f * std::log10 (0.25f);
    const auto reduction = [&] (float t) { return FxCompressor::gainReductionDb (level - t, 0.75f); };
    const Case cases[] {
        { -20.0f, 2, -reduction (-20.0f) + 14.0f * 0.75f * 0.5f },
        { -20.0f, 1, -reduction (-20.0f) + 14.0f * 0.75f * 0.5f },
        { -6.0f, 2, -reduction (-6.0f) },
    };

    for (const auto& c : cases)
    {
        FxCompressor compressor;
        compressor.prepare (rate, block);
        FxSettings s;
        s.compOn = 1.0f;
        s.compThreshold = c.threshold;
        s.compRatio = 4.0f;
        s.compMix = 1.0f;
        s.compAttack = 1.0f;
        s.compRelease = 50.0f;

        auto b = silence (c.channels, 24000);

        for (int ch = 0; ch < c.channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 0.5f, b.getNumSamples());

        inBlocks (b, [&] (juce::AudioBuffer<float>& x) { compressor.process (x, s); });
        EXPECT_NEAR (b.getSample (0, 23999), 0.5f * std::pow (10.0f, c.expectedDb / 20.0f), 1.0e-4f)
            << c.threshold << " dB, " << c.channels << " channels";
    }
}

TEST (FxCompressor, ZeroMixClearsTheEnvelope)
{
    FxCompressor compressor;
    compressor.prepare (rate, block);
    FxSettings s;
    s.compOn = 1.0f;
    s.compMix = 1.0f;
    auto loud = sine (2, 4800, 440.0, 0.8f);
    inBlocks (loud, [&] (juce::AudioBuffer<float>& x) { compressor.process (x, s); });
    ASSERT_GT (compressor.getEnvelope(), 0.0f);

    s.compMix = 0.0f;
    auto in = sine (2, 4800, 440.0, 0.8f);
    auto out = in;
    inBlocks (out, [&] (juce::AudioBuffer<float>& x) { compressor.process (x, s); });
    EXPECT_EQ (compressor.getEnvelope(), 0.0f);
    EXPECT_EQ (out.getSample (0, 4799), in.getSample (0, 4799));
}

//==============================================================================
// Saturation

TEST (FxSaturation, BypassStillDelaysByTheLatency)
{
    struct Case
    {
        float on, drive;
    };
    const Case cases[] { { 0.0f, 0.5f }, { 1.0f, 0.0f }, { 1.0f, 0.0009f } };

    for (const auto& c : cases)
    {
        FxSaturation saturation;
        saturation.prepare (rate, block);
        FxSettings s;
        s.satOn = c.on;
        s.satDrive = c.drive;
        auto b = silence (2, 1000);
        b.setSample (0, 300, 1.0f);
        b.setSample (1, 300, -1.0f);
        inBlocks (
            b, [&] (juce::AudioBuffer<float>& x) { saturation.process (x, s); }, 100);

        const int m = saturation.getLatency();
        EXPECT_EQ (b.getSample (0, 300 + m), 1.0f) << c.on << " " << c.drive;
        EXPECT_EQ (b.getSample (1, 300 + m), -1.0f);
        EXPECT_EQ (b.getMagnitude (0, 0, 1000), 1.0f);
        EXPECT_EQ (std::abs (b.getSample (0, 300)) + std::abs (b.getSample (0, 301 + m)), 0.0f);
    }
}

TEST (FxSaturation, SwitchingOnAgainStartsFromSilence)
{
    // Loud while on, then off: switched on again over silence, nothing of the old signal is left.
    FxSaturation saturation;
    saturation.prepare (rate, block);
    FxSettings s;
    s.satDrive = 0.8f;
    s.satOn = 1.0f;
    auto loud = noise (2, 2048, 0.9f);
    inBlocks (loud, [&] (juce::AudioBuffer<float>& x) { saturation.process (x, s); });
    s.satOn = 0.0f;
    auto quiet = silence (2, 2048);
    inBlocks (quiet, [&] (juce::AudioBuffer<float>& x) { saturation.process (x, s); });
    s.satOn = 1.0f;
    auto again = silence (2, 1024);
    inBlocks (again, [&] (juce::AudioBuffer<float>& x) { saturation.process (x, s); });
    EXPECT_EQ (again.getMagnitude (0, 1024), 0.0f);
}

TEST (FxSaturation, NearZeroDriveMapsSmallSignalsWithTheShapersGain)
{
    FxSaturation saturation;
    saturation.prepare (rate, block);
    FxSettings s;
    s.satDrive = 0.002f;
    auto b = sine (2, 24000, 200.0, 0.001f);
    inBlocks (b, [&] (juce::AudioBuffer<float>& x) { saturation.process (x, s); });

    // The shaper is asymmetric: the positive half has the gain g / tanh g (about 1.32 near
    // drive 0), the negative half 0.85 g / tanh (0.85 g).
    const float g = 1.0f + 9.0f * 0.002f;
    const float level = 1.0f / (1.0f + 0.5f * 0.002f);
    const auto range = b.findMinMax (0, 12000, 12000);
    EXPECT_NEAR (range.getEnd() / 0.001f, g / std::tanh (g) * level, 0.01f);
    EXPECT_NEAR (-range.getStart() / 0.001f, 0.85f * g / std::tanh (0.85f * g) * level, 0.01f);
}

TEST (FxSaturation, MixRampEndsOnTheDelayedDrySignal)
{
    FxSaturation saturation;
    saturation.prepare (rate, block);
    FxSettings s;
    s.satDrive = 0.5f;
    auto wet = sine (2, 4800, 300.0, 0.7f);
    inBlocks (wet, [&] (juce::AudioBuffer<float>& x) { saturation.process (x, s); });

    s.satMix = 0.0f;
    auto in = sine (2, 4800, 300.0, 0.7f);
    auto out = in;
    inBlocks (out, [&] (juce::AudioBuffer<float>& x) { saturation.process (x, s); });

    // During the 20 ms ramp the shaped signal still shows; afterwards only the dry one.
    const int m = saturation.getLatency();
    EXPECT_GT (std::abs (out.getSample (0, 200) - in.getSample (0, 200 - m)), 1.0e-3f);

    for (int i = 1200; i < 4800; ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i - m)) << i;
}

TEST (HalfBandOversampler, MatchesTheFrameworksOversamplerSampleForSample)
{
    // Mono and stereo, blocks of every length up to the prepared one, the upsampled signal bent
    // between the two halves as the shaper bends it, and tiny signals whose states snap to zero.
    for (const int channels : { 1, 2 })
    {
        juce::dsp::Oversampling<float> reference ((size_t) channels, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                  true, false);
        reference.initProcessing ((size_t) block);
        HalfBandOversampler oversampler;
        oversampler.prepare (block);
        EXPECT_EQ (oversampler.getLatencyInSamples(), reference.getLatencyInSamples());

        auto signal = noise (channels, block, 0.8f, 5 + channels);
        auto mine = signal;
        int differences = 0;

        for (int round = 0; round < 40; ++round)
        {
            const int n = round % 7 == 6 ? 1 : 1 + (round * 37) % block;
            const float scale = round >= 30 ? 1.0e-9f : 1.0f;

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    mine.setSample (c, i, signal.getSample (c, (i + round) % block) * scale);

            auto theirs = mine;
            juce::dsp::AudioBlock<float> theirBlock (theirs.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
            auto up = reference.processSamplesUp (theirBlock);
            oversampler.processUp (mine.getArrayOfReadPointers(), channels, n);

            for (int c = 0; c < channels; ++c)
            {
                for (int i = 0; i < n * HalfBandOversampler::factor; ++i)
                {
                    differences += up.getSample (c, i) != oversampler.channel (c)[i] ? 1 : 0;
                    up.setSample (c, i, std::tanh (3.0f * up.getSample (c, i)));
                    oversampler.channel (c)[i] = std::tanh (3.0f * oversampler.channel (c)[i]);
                }
            }

            reference.processSamplesDown (theirBlock);
            oversampler.processDown (mine.getArrayOfWritePointers(), channels, n);

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    differences += theirs.getSample (c, i) != mine.getSample (c, i) ? 1 : 0;
        }

        EXPECT_EQ (differences, 0) << channels << " channels";

        // A reset clears both alike.
        reference.reset();
        oversampler.reset();
        auto theirs = signal;
        juce::dsp::AudioBlock<float> theirBlock (theirs.getArrayOfWritePointers(), (size_t) channels, (size_t) block);
        reference.processSamplesUp (theirBlock);
        reference.processSamplesDown (theirBlock);
        mine = signal;
        oversampler.processUp (mine.getArrayOfReadPointers(), channels, block);
        oversampler.processDown (mine.getArrayOfWritePointers(), channels, block);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (theirs.getSample (c, i), mine.getSample (c, i)) << c << ", " << i;
    }
}

TEST (FxSaturation, VectorisedShaperGivesEverySampleAsTheScalarOne)
{
    // Bit for bit, on both halves, the signed zeros, the clamp's edges, beyond them, infinities and
    // NaN, at the drives' ends, over lengths that leave a remainder for the scalar tail.
    std::vector<float> inputs { 0.0f, -0.0f, 1.0e-30f, -1.0e-30f, 0.79f, -0.93f, 7.9f, -7.9f, 8.0f, -8.0f, 1.0e6f, -1.0e6f,
                                std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN() };
    juce::Random random (3);

    for (int i = 0; i < 1000; ++i)
        inputs.push_back ((random.nextFloat() * 2.0f - 1.0f) * (i < 500 ? 1.5f : 40.0f));

    for (const float drive : { 0.0f, 0.37f, 1.0f })
    {
        const float gain = 1.0f + 9.0f * drive;
        const float normPositive = std::tanh (gain), normNegative = std::tanh (0.85f * gain);

        for (const size_t length : { inputs.size(), (size_t) 7, (size_t) 13 })
        {
            auto shaped = inputs;
            FxSaturation::shapeBlock (shaped.data(), length, drive, gain, normPositive, normNegative);

            for (size_t i = 0; i < length; ++i)
            {
                const float expected = FxSaturation::shape (inputs[i], drive, gain, normPositive, normNegative);

                if (std::isnan (expected))
                    EXPECT_TRUE (std::isnan (shaped[i])) << inputs[i];
                else
                    EXPECT_EQ (std::bit_cast<std::uint32_t> (shaped[i]), std::bit_cast<std::uint32_t> (expected))
                        << inputs[i] << " at drive " << drive;
            }
        }
    }
}

TEST (FxSaturation, EmphasisShelvesFollowTheCookbookFormula)
{
    FxSaturation saturation;
    saturation.prepare (rate, block);
    FxSettings s;
    s.satDrive = 0.5f;
    auto b = silence (2, block);
    saturation.process (b, s);

    const auto expect = [] (const VoiceBiquad& f, double gain) {
        const double A = std::sqrt (gain), w = 2.0 * std::numbers::pi * 1000.0 / rate;
        const double beta = std::sin (w) * std::sqrt (A) / 0.707, cw = std::cos (w);
        const double a0 = (A + 1) - (A - 1) * cw + beta;
        EXPECT_NEAR (f.b0, A * ((A + 1) + (A - 1) * cw + beta) / a0, 1.0e-5);
        EXPECT_NEAR (f.b1, -2 * A * ((A - 1) + (A + 1) * cw) / a0, 1.0e-5);
        EXPECT_NEAR (f.b2, A * ((A + 1) + (A - 1) * cw - beta) / a0, 1.0e-5);
        EXPECT_NEAR (f.a1, 2 * ((A - 1) - (A + 1) * cw) / a0, 1.0e-5);
        EXPECT_NEAR (f.a2, ((A + 1) - (A - 1) * cw - beta) / a0, 1.0e-5);
    };

    expect (saturation.getEmphasis(), 3.0);
    expect (saturation.getDeEmphasis(), 1.0 / 3.0);
}

//==============================================================================
// Filter

TEST (FxFilter, OpenPositionLeavesTheSignalUntouched)
{
    FxFilter filter;
    filter.prepare (rate, block);
    FxSettings s; // on, 20000 Hz, resonance 0.7
    auto in = noise (2, 4096, 0.5f);
    auto out = in;
    inBlocks (out, [&] (juce::AudioBuffer<float>& x) { filter.process (x, s); });
    expectIdentical (out, in);
}

TEST (FxFilter, ClosingFromTheOpenPositionStartsFromSilentStates)
{
    FxFilter filter;
    filter.prepare (rate, block);
    FxSettings closed;
    closed.filterCutoff = 300.0f;
    closed.filterReso = 0.95f;
    auto loud = noise (2, 4096, 0.8f);
    inBlocks (loud, [&] (juce::AudioBuffer<float>& x) { filter.process (x, closed); });

    auto open = noise (2, 512, 0.8f);
    inBlocks (open, [&] (juce::AudioBuffer<float>& x) { filter.process (x, FxSettings {}); });

    // Silence in, silence out: nothing of the earlier ringing survives.
    auto quiet = silence (2, 4096);
    inBlocks (quiet, [&] (juce::AudioBuffer<float>& x) { filter.process (x, closed); });
    EXPECT_EQ (quiet.getMagnitude (0, 4096), 0.0f);
}

TEST (FxFilter, ModesPassAndStopWhereTheyShould)
{
    struct Case
    {
        int mode;
        double hz;
        float low, high;
    };
    const Case cases[] {
        { 0, 100.0, 0.98f, 1.02f },
        { 0, 1000.0, 0.68f, 0.74f },
        { 0, 10000.0, 0.0f, 0.02f },
        { 1, 100.0, 0.0f, 0.02f },
        { 1, 1000.0, 0.68f, 0.74f },
        { 1, 10000.0, 0.98f, 1.02f },
        { 2, 1000.0, 0.68f, 0.74f },
        { 2, 100.0, 0.0f, 0.15f },
        { 2, 10000.0, 0.0f, 0.15f },
    };

    for (const auto& c : cases)
    {
        FxFilter filter;
        filter.prepare (rate, block);
        FxSettings s;
        s.filterMode = (float) c.mode;
        s.filterCutoff = 1000.0f;
        s.filterReso = 0.7071f;
        auto b = sine (1, 24000, c.hz, 0.5f);
        const float in = rmsOf (b, 0, 12000, 12000);
        inBlocks (b, [&] (juce::AudioBuffer<float>& x) { filter.process (x, s); });
        const float gain = rmsOf (b, 0, 12000, 12000) / in;
        EXPECT_GE (gain, c.low) << "mode " << c.mode << " at " << c.hz << " Hz";
        EXPECT_LE (gain, c.high) << "mode " << c.mode << " at " << c.hz << " Hz";
    }
}

TEST (FxFilter, TopCutoffStaysBelowHalfTheRateAtLowRates)
{
    for (const double sampleRate : { 22050.0, 32000.0 })
    {
        FxFilter filter;
        filter.prepare (sampleRate, block);
        FxSettings s;
        s.filterCutoff = 20000.0f;
        s.filterReso = 0.9f;
        auto b = sine (2, (int) sampleRate, 1000.0, 0.5f, sampleRate);
        const float in = rmsOf (b, 0, 0, b.getNumSamples());
        inBlocks (b, [&] (juce::AudioBuffer<float>& x) { filter.process (x, s); });

        EXPECT_LE (filter.getCutoff(), FxFilter::maximumCutoffRatio * (float) sampleRate);
        const float out = rmsOf (b, 0, b.getNumSamples() / 2, b.getNumSamples() / 2);
        ASSERT_TRUE (std::isfinite (out)) << sampleRate;
        EXPECT_NEAR (20.0f * std::log10 (out / in), 0.0f, 3.0f) << sampleRate;

        // With the resonance at 0.7 the same cutoff is the open position.
        s.filterReso = 0.7f;
        auto in2 = noise (2, 2048, 0.5f);
        auto out2 = in2;
        inBlocks (out2, [&] (juce::AudioBuffer<float>& x) { filter.process (x, s); });
        expectIdentical (out2, in2);
    }
}

//==============================================================================
// Width and DC blocker

TEST (StereoWidth, WidthTable)
{
    // Different left and right: a 2 kHz side signal over a shared 100 Hz tone.
    const auto input = [] {
        auto b = sine (2, 9600, 100.0, 0.3f);
        auto side = sine (1, 9600, 2000.0, 0.3f);
        b.addFrom (0, 0, side, 0, 0, 9600);
        b.addFrom (1, 0, side, 0, 0, 9600, -1.0f);
        return b;
    };
    const auto widened = [&] (float control) {
        StereoWidth width;
        width.prepare (rate, block);
        auto b = input();
        inBlocks (b, [&] (juce::AudioBuffer<float>& x) { width.process (x, control); });
        return b;
    };

    const auto mono = widened (0.0f);

    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i)) << i;

    // Unity width leaves the 2 kHz side nearly as it is.
    const auto unity = widened (0.5f);
    const auto in = input();
    EXPECT_NEAR (rmsOf (unity, 0, 4800, 4800) / rmsOf (in, 0, 4800, 4800), 1.0f, 0.02f);

    expectIdentical (widened (0.75f), widened (1.0f));
}

TEST (DcBlocker, RemovesAConstantOffset)
{
    DcBlocker blocker;
    blocker.prepare (rate, block);
    EXPECT_FLOAT_EQ (blocker.getCoefficient(), (float) (1.0 - 2.0 * std::numbers::pi * 20.0 / rate));

    auto b = silence (1, 48000);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), 1.0f, 48000);
    inBlocks (b, [&] (juce::AudioBuffer<float>& x) { blocker.process (x); });
    EXPECT_EQ (b.getSample (0, 0), 1.0f);
    EXPECT_LT (std::abs (b.getSample (0, 47999)), 1.0e-3f);
}

//==============================================================================
// Chorus, delay, reverb

TEST (FxChorus, FullMixIsHalfDryHalfChorus)
{
    FxChorus chorus;
    chorus.prepare (rate, block);
    FxSettings s;
    s.chorusMix = 1.0f;
    auto b = silence (2, 9600);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), 1.0f, 9600);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), 1.0f, 9600);
    inBlocks (b, [&] (juce::AudioBuffer<float>& x) { chorus.process (x, s); });

    // On a constant every voice reads the constant, so the wet part is the sum of the pan gains.
    float leftGains = 0.0f;

    for (const float pan : { -0.7f, 0.7f, -0.3f, 0.3f })
        leftGains += std::sqrt ((1.0f - pan) * 0.5f);

    EXPECT_NEAR (b.getSample (0, 9599), 0.5f + 0.5f * 0.25f * leftGains, 1.0e-4f);
    EXPECT_NEAR (b.getSample (1, 9599), 0.5f + 0.5f * 0.25f * leftGains, 1.0e-4f); // the pans are symmetric
}

TEST (FxDelay, SyncedTimes)
{
    FxSettings s;
    s.delayTime = 0.7f;
    const double expected[] { 0.7, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125, 1.0 / 12.0, 1.0, 2.0 };

    for (int sync = 0; sync < 9; ++sync)
    {
        s.delaySync = (float) sync;
        EXPECT_NEAR (FxDelay::timeFor (s, 120.0), expected[sync], 1.0e-6) << sync;
    }

    // "1/1" at 60 BPM is four seconds, the longest delay; slower tempi (and 0) are held there.
    s.delaySync = 8.0f;
    s.delayOn = 1.0f;
    s.delayMix = 1.0f;

    for (const double bpm : { 60.0, 50.0, 0.0 })
    {
        FxDelay delay;
        delay.prepare (rate, block);
        auto b = silence (2, block);
        delay.process (b, s, bpm);
        EXPECT_EQ (delay.getTimeTarget(), (float) (delay.getLength() - 8)) << bpm;
        EXPECT_EQ (delay.getTimeTarget(), 192000.0f);
    }
}

TEST (FxDelay, PingPongEchoesAndNoModulationBelowATenthFeedback)
{
    const int echo = 12000; // 0.25 s
    const int at = 100;

    for (const float feedback : { 0.0f, 0.09f })
    {
        FxDelay delay;
        delay.prepare (rate, block);
        FxSettings s;
        s.delayTime = 0.25f;
        s.delayFeedback = feedback;
        s.delayMix = 1.0f;
        auto b = silence (2, 3 * echo);
        b.setSample (0, at, 1.0f);
        inBlocks (b, [&] (juce::AudioBuffer<float>& x) { delay.process (x, s, 120.0); });

        EXPECT_FLOAT_EQ (b.getSample (0, at + echo), 1.0f) << feedback;
        EXPECT_EQ (b.getMagnitude (1, 0, at + 2 * echo), 0.0f) << feedback;

        if (feedback > 0.0f)
            EXPECT_GT (b.getMagnitude (1, at + 2 * echo, 200), 1.0e-3f); // the second echo, on the right
        else
            EXPECT_EQ (b.getMagnitude (1, 0, 3 * echo), 0.0f);
    }
}

TEST (PlateReverb, LineLengthsScaleFromTheDesignRate)
{
    EXPECT_EQ (PlateReverb::scaledLength (4453, 44100.0), 6598);
    EXPECT_EQ (PlateReverb::scaledLength (142, 192000.0), 916);
    EXPECT_EQ (PlateReverb::scaledLength (1, 8000.0), 1);
}

TEST (PlateReverb, SwitchingOffClearsTheTail)
{
    PlateReverb reverb;
    reverb.prepare (rate, block);
    FxSettings s;
    s.reverbMix = 1.0f;
    auto loud = noise (2, 14400, 0.5f);
    inBlocks (loud, [&] (juce::AudioBuffer<float>& x) { reverb.process (x, s); });

    s.reverbOn = 0.0f;
    auto off = silence (2, 4800);
    inBlocks (off, [&] (juce::AudioBuffer<float>& x) { reverb.process (x, s); });
    EXPECT_GT (off.getMagnitude (0, 0, 256), 0.0f); // the fade-out
    EXPECT_FALSE (reverb.isActive());

    s.reverbOn = 1.0f;
    auto on = silence (2, 9600);
    inBlocks (on, [&] (juce::AudioBuffer<float>& x) { reverb.process (x, s); });
    EXPECT_EQ (on.getMagnitude (0, 9600), 0.0f);
}

TEST (PlateReverb, ChunksGiveTheSamplesOfOneSampleAtATime)
{
    // A block runs in chunks, each step over the whole chunk; at low rates the output taps reach
    // back little further than a chunk. Mono and stereo, every rate: the same samples as one
    // sample at a time.
    for (const double sampleRate : { 8000.0, 22050.0, 48000.0, 192000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            PlateReverb chunked, single;
            chunked.prepare (sampleRate, block);
            single.prepare (sampleRate, block);
            single.limitChunks (1);
            FxSettings s;
            s.reverbMix = 0.7f;
            s.reverbSize = 0.9f;
            auto a = noise (channels, (int) (0.5 * sampleRate), 0.5f);
            auto b = a;
            inBlocks (a, [&] (juce::AudioBuffer<float>& x) { chunked.process (x, s); });
            inBlocks (b, [&] (juce::AudioBuffer<float>& x) { single.process (x, s); });

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < a.getNumSamples(); ++i)
                    ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << sampleRate << " Hz, " << channels << " channels, " << i;
        }
    }
}

TEST (FxChain, MonoBufferRunsEveryStageOnItsOneChannel)
{
    Chain c;
    auto in = noise (1, 9600, 0.3f);
    auto out = in;
    c.run (out, FxSettings::everyStageOn());
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (rmsOf (out, 0, 4800, 4800), 0.0f);
}

//==============================================================================
// Lo-fi stage: wear, crackle and noise

namespace
{
    /** A lo-fi stage with its own seeded generator; runs buffers block by block. */
    struct Stage
    {
        explicit Stage (int seed = 3) : random (seed) { stage.prepare (rate, random); }

        void run (juce::AudioBuffer<float>& buffer, const FxSettings& s, bool vinylLoop = false, bool tapeLoop = false,
                  int size = block)
        {
            inBlocks (
                buffer, [&] (juce::AudioBuffer<float>& slice) { stage.process (slice, s, random, vinylLoop, tapeLoop); }, size);
        }

        juce::Random random;
        LofiStage stage;
    };

    FxSettings lofi (float amount, float hiss = 0.0f, float tape = 0.0f, float follow = 0.0f)
    {
        FxSettings s;
        s.lofiAmount = amount;
        s.lofiHiss = hiss;
        s.tapeNoise = tape;
        s.noiseFollow = follow;
        return s;
    }
}

TEST (TapeWear, FullAmountHoldsEveryEighthSampleOn256Levels)
{
    TapeWear wear;
    wear.prepare (rate);
    juce::Random random (9);
    const auto in = sine (1, 96000, 110.0, 0.5f);
    std::vector<float> out ((size_t) in.getNumSamples());

    for (int i = 0; i < in.getNumSamples(); ++i)
    {
        if (i % block == 0)
            wear.startBlock (1.0f, true, in.getSample (0, i), in.getSample (0, i));

        float l = in.getSample (0, i), r = l;
        wear.process (l, r, false, random);
        out[(size_t) i] = l;
    }

    // Once faded in, the output holds each value for 8 samples (6 kHz at 48 kHz), and undoing the
    // soft saturation lands on a grid of 256 levels. The crossfade settles a little short of 1 in
    // single precision, so a trace of the dry signal (below -80 dB) stays.
    const float drive = std::pow (10.0f, 4.0f / 20.0f);
    int changes = 0, offGrid = 0, misplaced = 0, firstChange = -1;

    for (int i = 48000; i < 96000; ++i)
    {
        const float level = std::atanh (out[(size_t) i] * drive) / drive * 256.0f;
        offGrid += std::abs (level - std::round (level)) > 2.0e-2f ? 1 : 0;

        if (std::abs (out[(size_t) i] - out[(size_t) i - 1]) > 1.0e-4f)
        {
            firstChange = firstChange < 0 ? i : firstChange;
            misplaced += (i - firstChange) % 8 != 0 ? 1 : 0;
            ++changes;
        }
    }

    EXPECT_EQ (misplaced, 0);
    EXPECT_EQ (offGrid, 0);
    EXPECT_GT (changes, 48000 / 8 / 2);
}

TEST (TapeWear, ReadDelayStaysOffItsLimitsAtHighRates)
{
    // Wow, flutter and drift swing further at higher rates; the lag must grow with them, or the
    // read runs into the line's ends and the speed curve turns flat-topped.
    for (const double sampleRate : { 176400.0, 192000.0 })
    {
        TapeWear wear;
        wear.prepare (sampleRate);
        juce::Random random (9);
        float lowest = (float) TapeWear::lineLength, highest = 0.0f;

        for (int i = 0, turns = 3; i < (int) (sampleRate * 1.8 * turns); ++i)
        {
            if (i % block == 0)
                wear.startBlock (1.0f, true, 0.0f, 0.0f);

            float l = 0.0f, r = 0.0f;
            wear.process (l, r, true, random);
            lowest = std::min (lowest, wear.getReadDelay());
            highest = std::max (highest, wear.getReadDelay());
        }

        EXPECT_GT (lowest, 1.0f) << sampleRate;
        EXPECT_LT (highest, (float) (TapeWear::lineLength - 1)) << sampleRate;
    }
}

TEST (TapeWear, AReadJustBehindTheWriteWrapsInsideTheLine)
{
    // Fading out below the active amount, the read delay sits a few millionths above the lag. When the
    // write position equals the lag, the read position lands that far below zero, and adding the
    // line's length rounds to the length itself in single precision: one past the line's end.
    int nearWraps = 0;

    for (float amount = 1.0e-5f; amount < 1.3e-4f; amount += 2.0e-6f)
    {
        TapeWear wear;
        wear.prepare (rate);
        juce::Random random (3);
        wear.startBlock (1.0f, true, 0.0f, 0.0f);

        for (int i = 0; i < 400; ++i)
        {
            if (i == 200)
                wear.startBlock (amount, true, 0.0f, 0.0f);

            float l = 0.25f, r = -0.25f;
            wear.process (l, r, true, random);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << amount << " " << i;

            if (i == 256)
                nearWraps += wear.getReadDelay() > 256.0f && wear.getReadDelay() < 256.0002f ? 1 : 0;
        }
    }

    EXPECT_GT (nearWraps, 0);
}

TEST (LofiStage, NoAmountAndNoNoiseLeavesTheSignalAndFreezesTheState)
{
    Stage s;
    auto warm = sine (2, 4800, 300.0, 0.4f);
    s.run (warm, lofi (1.0f));
    const float onState = s.stage.getWear().getOnState();
    ASSERT_GT (onState, 0.9f);

    const auto in = sine (2, 9600, 300.0, 0.4f);
    auto out = in;
    const auto randomBefore = s.random;
    s.run (out, lofi (0.0f));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i));

    EXPECT_EQ (s.stage.getWear().getOnState(), onState);
    auto copy = randomBefore;
    EXPECT_EQ (s.random.nextInt(), copy.nextInt()); // no draws either
}

TEST (LofiStage, DustRateAndOnceATurnClick)
{
    Stage s;
    const int seconds = 20;
    std::vector<int> clickBlocks;

    for (int b = 0; b < seconds * 48000 / 64; ++b)
    {
        auto x = silence (2, 64);
        const int before = s.stage.getCrackle().getCounts().clicks;
        s.run (x, lofi (1.0f), false, false, 64);

        if (s.stage.getCrackle().getCounts().clicks != before)
            clickBlocks.push_back (b * 64);
    }

    EXPECT_NEAR (s.stage.getCrackle().getCounts().dust / (double) seconds, 280.0, 14.0);

    // One click per turn of the record, at the same point of it give or take 4 ms.
    const double period = rate / RecordCrackle::turnsPerSecond;
    ASSERT_GE (clickBlocks.size(), 10u);

    for (size_t i = 1; i < clickBlocks.size(); ++i)
        EXPECT_NEAR (clickBlocks[i] - clickBlocks[i - 1], period, 0.008 * rate + 64) << i;

    Stage quieter;
    auto x = silence (2, 5 * 48000);
    quieter.run (x, lofi (0.44f));
    EXPECT_EQ (quieter.stage.getCrackle().getCounts().clicks, 0);
}

TEST (RecordCrackle, ThirteenthPingIsDroppedWithoutDrawing)
{
    RecordCrackle crackle;
    juce::Random random (4);
    crackle.prepare (rate, random);

    for (int i = 0; i < RecordCrackle::numSlots; ++i)
        crackle.triggerPing (1000.0f + 100.0f * (float) i, 5.0f, 500.0f, 0.1f, random);

    EXPECT_EQ (crackle.countActiveSlots(), 12);
    auto before = random;
    crackle.triggerPing (4000.0f, 5.0f, 500.0f, 0.1f, random);
    EXPECT_EQ (crackle.countActiveSlots(), 12);
    EXPECT_EQ (random.nextInt(), before.nextInt());
}

TEST (LofiStage, TapeNoisePrintsTheSignalThroughOneSecondLater)
{
    Stage s;
    auto b = silence (2, 60000);
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    s.run (b, lofi (0.0f, 0.0f, 1.0f), false, true); // a tape loop stands in for the tape hiss

    EXPECT_LT (b.getMagnitude (0, 14400, 30000), 1.0e-4f);
    EXPECT_GT (b.getMagnitude (0, 48000, 16), 5.0e-4f);
}

TEST (LofiStage, FollowDucksHissCrackleAndVinylLoopBy12DbOnSilenceButNotTape)
{
    struct Case
    {
        const char* name;
        FxSettings quiet, followed;
        bool ducked;
    };
    const Case cases[] {
        { "record hiss", lofi (0.0f, 0.8f), lofi (0.0f, 0.8f, 0.0f, 1.0f), true },
        { "crackle", lofi (1.0f), lofi (1.0f, 0.0f, 0.0f, 1.0f), true },
        { "tape noise", lofi (0.0f, 0.0f, 0.8f), lofi (0.0f, 0.0f, 0.8f, 1.0f), false },
    };
    const float floor = std::pow (10.0f, -12.0f / 20.0f);

    for (const auto& c : cases)
    {
        Stage plain, ducked;
        auto a = silence (2, 48000);
        auto b = silence (2, 48000);
        plain.run (a, c.quiet);
        ducked.run (b, c.followed);

        const float ratio = b.getRMSLevel (0, 0, 48000) / a.getRMSLevel (0, 0, 48000);
        EXPECT_NEAR (ratio, c.ducked ? floor : 1.0f, 1.0e-3f) << c.name;
    }

    Stage plain, ducked;
    auto a = silence (2, 4800);
    auto b = silence (2, 4800);
    plain.run (a, lofi (0.0f, 0.8f), true);
    ducked.run (b, lofi (0.0f, 0.8f, 0.0f, 1.0f), true);
    EXPECT_NEAR (ducked.stage.getVinylLoopGain() / plain.stage.getVinylLoopGain(), floor, 1.0e-4f);
}

TEST (LofiStage, VinylLoopReplacesTheRecordHiss)
{
    Stage s;
    auto b = silence (2, 4800);
    s.run (b, lofi (0.0f, 0.8f), true);
    EXPECT_EQ (b.getMagnitude (0, 4800), 0.0f);

    const float swell = 1.0f + 0.15f * std::sin (2.0f * std::numbers::pi_v<float> * s.stage.getCrackle().getRevolutionPhase());
    EXPECT_FLOAT_EQ (s.stage.getVinylLoopGain(), 0.64f * 0.02f * swell);
    EXPECT_FLOAT_EQ (s.stage.getTapeLoopGain(), 0.0f);
}

TEST (FxChain, VinylLoopFollowsTheHissAndFadesOutAtZero)
{
    juce::Random random (1);
    LoopPlayer vinyl;
    vinyl.prepare (rate, random);
    auto loop = std::make_unique<LoopBuffer>();
    loop->audio = sine (2, 48000, 1000.0, 0.5f); // whole cycles: a seamless loop
    loop->sampleRate = rate;
    vinyl.publish (std::move (loop));

    FxChain chain;
    chain.prepare (rate, block, &vinyl, nullptr);
    auto s = lofi (0.0f, 0.6f);
    s.stereoWidth = 0.5f;

    const auto blockPeak = [&] {
        auto b = silence (2, block);
        chain.process (b, s, 120.0);
        return b.getMagnitude (0, 0, block);
    };

    for (int i = 0; i < 4; ++i)
        blockPeak();

    EXPECT_GT (blockPeak(), 0.5f * 0.36f * 0.02f * 0.8f); // the loop in place of the hiss, at hiss² · 0.02

    // Hiss at 0 with no other noise: the stage rests, yet the loop is rendered at gain 0 and fades.
    s.lofiHiss = 0.0f;
    blockPeak();
    EXPECT_FLOAT_EQ (vinyl.getLastGain(), 0.0f);
    EXPECT_LT (blockPeak(), 1.0e-4f); // only the DC blocker settling
}
