#include "render/FxChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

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

    /** Every stage at work (the heavy settings of the benchmarks). */
    FxSettings everythingOn()
    {
        FxSettings s;
        s.compOn = 1.0f; s.compThreshold = -20.0f; s.compRatio = 4.0f; s.compMix = 1.0f;
        s.satDrive = 0.6f;
        s.filterCutoff = 3000.0f; s.filterReso = 0.8f;
        s.chorusMix = 0.5f;
        s.delaySync = 3.0f; s.delayFeedback = 0.6f; s.delayMix = 0.4f;
        s.reverbSize = 0.8f; s.reverbMix = 0.3f;
        s.lofiAmount = 1.0f; s.lofiHiss = 0.6f; s.tapeNoise = 0.6f; s.noiseFollow = 0.5f;
        s.stereoWidth = 0.75f;
        return s;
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
            inBlocks (buffer, [&] (juce::AudioBuffer<float>& b) { chain.process (b, s, bpm); }, size);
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
    blocker.prepare (rate);
    blocker.process (expected);

    expectIdentical (out, expected);
}

TEST (FxChain, EmptyBlockChangesOnlyTheOncePerBlockSteps)
{
    Chain withEmpty, without;
    const auto s = everythingOn();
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
    const auto s = everythingOn();
    auto a = noise (2, 200, 0.3f);
    auto b = a;

    sliced.chain.process (a, s, 120.0);   // one block of 200 after preparing for 64
    stepped.run (b, s, 64);
    expectIdentical (a, b);
}

TEST (FxChain, BlockAfterReleaseSkipsTheEmptiedLines)
{
    Chain c;
    auto s = everythingOn();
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
    c.run (out, everythingOn(), 8);
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (c.chain.latencySamples(), 4);
}

TEST (FxChain, EveryStageAtOnceStaysFiniteAtEveryRateAndRepeatsWithTheSameSeed)
{
    for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        Chain first (sampleRate), second (sampleRate);
        auto a = noise (2, (int) sampleRate, 0.5f);
        auto b = a;
        first.run (a, everythingOn());
        second.run (b, everythingOn());
        EXPECT_TRUE (allFinite (a)) << sampleRate;
        expectIdentical (a, b);
    }
}

//==============================================================================
// Compressor

TEST (FxCompressor, SoftKneeGainReduction)
{
    struct Case { float over, reduction; };
    const float slope = 0.75f;   // ratio 4
    const Case cases[] { { -4.0f, 0.0f }, { -3.0f, 0.0f }, { 0.0f, 0.5625f }, { 3.0f, 2.25f }, { 10.0f, 7.5f } };

    for (const auto& c : cases)
        EXPECT_NEAR (FxCompressor::gainReductionDb (c.over, slope), c.reduction, 1.0e-5f) << c.over;
}

TEST (FxCompressor, SteadyGainWithMakeupOnlyBelowMinusSixDb)
{
    struct Case { float threshold; int channels; float expectedDb; };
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
        compressor.prepare (rate);
        FxSettings s;
        s.compOn = 1.0f; s.compThreshold = c.threshold; s.compRatio = 4.0f; s.compMix = 1.0f;
        s.compAttack = 1.0f; s.compRelease = 50.0f;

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
    compressor.prepare (rate);
    FxSettings s;
    s.compOn = 1.0f; s.compMix = 1.0f;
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
    struct Case { float on, drive; };
    const Case cases[] { { 0.0f, 0.5f }, { 1.0f, 0.0f }, { 1.0f, 0.0009f } };

    for (const auto& c : cases)
    {
        FxSaturation saturation;
        saturation.prepare (rate, block);
        FxSettings s;
        s.satOn = c.on; s.satDrive = c.drive;
        auto b = silence (2, 1000);
        b.setSample (0, 300, 1.0f);
        b.setSample (1, 300, -1.0f);
        inBlocks (b, [&] (juce::AudioBuffer<float>& x) { saturation.process (x, s); }, 100);

        const int m = saturation.getLatency();
        EXPECT_EQ (b.getSample (0, 300 + m), 1.0f) << c.on << " " << c.drive;
        EXPECT_EQ (b.getSample (1, 300 + m), -1.0f);
        EXPECT_EQ (b.getMagnitude (0, 0, 1000), 1.0f);
        EXPECT_EQ (std::abs (b.getSample (0, 300)) + std::abs (b.getSample (0, 301 + m)), 0.0f);
    }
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

TEST (FxSaturation, EmphasisShelvesFollowTheCookbookFormula)
{
    FxSaturation saturation;
    saturation.prepare (rate, block);
    FxSettings s;
    s.satDrive = 0.5f;
    auto b = silence (2, block);
    saturation.process (b, s);

    const auto expect = [] (const VoiceBiquad& f, double gain)
    {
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
    FxSettings s;   // on, 20000 Hz, resonance 0.7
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
    struct Case { int mode; double hz; float low, high; };
    const Case cases[] {
        { 0, 100.0, 0.98f, 1.02f },  { 0, 1000.0, 0.68f, 0.74f },  { 0, 10000.0, 0.0f, 0.02f },
        { 1, 100.0, 0.0f, 0.02f },   { 1, 1000.0, 0.68f, 0.74f },  { 1, 10000.0, 0.98f, 1.02f },
        { 2, 1000.0, 0.68f, 0.74f }, { 2, 100.0, 0.0f, 0.15f },    { 2, 10000.0, 0.0f, 0.15f },
    };

    for (const auto& c : cases)
    {
        FxFilter filter;
        filter.prepare (rate, block);
        FxSettings s;
        s.filterMode = (float) c.mode; s.filterCutoff = 1000.0f; s.filterReso = 0.7071f;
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
        s.filterCutoff = 20000.0f; s.filterReso = 0.9f;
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
    const auto input = []
    {
        auto b = sine (2, 9600, 100.0, 0.3f);
        auto side = sine (1, 9600, 2000.0, 0.3f);
        b.addFrom (0, 0, side, 0, 0, 9600);
        b.addFrom (1, 0, side, 0, 0, 9600, -1.0f);
        return b;
    };
    const auto widened = [&] (float control)
    {
        StereoWidth width;
        width.prepare (rate);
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
    blocker.prepare (rate);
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
    chorus.prepare (rate);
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
    EXPECT_NEAR (b.getSample (1, 9599), 0.5f + 0.5f * 0.25f * leftGains, 1.0e-4f);   // the pans are symmetric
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
    s.delaySync = 8.0f; s.delayOn = 1.0f; s.delayMix = 1.0f;

    for (const double bpm : { 60.0, 50.0, 0.0 })
    {
        FxDelay delay;
        delay.prepare (rate);
        auto b = silence (2, block);
        delay.process (b, s, bpm);
        EXPECT_EQ (delay.getTimeTarget(), (float) (delay.getLength() - 8)) << bpm;
        EXPECT_EQ (delay.getTimeTarget(), 192000.0f);
    }
}

TEST (FxDelay, PingPongEchoesAndNoModulationBelowATenthFeedback)
{
    const int echo = 12000;   // 0.25 s
    const int at = 100;

    for (const float feedback : { 0.0f, 0.09f })
    {
        FxDelay delay;
        delay.prepare (rate);
        FxSettings s;
        s.delayTime = 0.25f; s.delayFeedback = feedback; s.delayMix = 1.0f;
        auto b = silence (2, 3 * echo);
        b.setSample (0, at, 1.0f);
        inBlocks (b, [&] (juce::AudioBuffer<float>& x) { delay.process (x, s, 120.0); });

        EXPECT_FLOAT_EQ (b.getSample (0, at + echo), 1.0f) << feedback;
        EXPECT_EQ (b.getMagnitude (1, 0, at + 2 * echo), 0.0f) << feedback;

        if (feedback > 0.0f)
            EXPECT_GT (b.getMagnitude (1, at + 2 * echo, 200), 1.0e-3f);   // the second echo, on the right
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
    reverb.prepare (rate);
    FxSettings s;
    s.reverbMix = 1.0f;
    auto loud = noise (2, 14400, 0.5f);
    inBlocks (loud, [&] (juce::AudioBuffer<float>& x) { reverb.process (x, s); });

    s.reverbOn = 0.0f;
    auto off = silence (2, 4800);
    inBlocks (off, [&] (juce::AudioBuffer<float>& x) { reverb.process (x, s); });
    EXPECT_GT (off.getMagnitude (0, 0, 256), 0.0f);   // the fade-out
    EXPECT_FALSE (reverb.isActive());

    s.reverbOn = 1.0f;
    auto on = silence (2, 9600);
    inBlocks (on, [&] (juce::AudioBuffer<float>& x) { reverb.process (x, s); });
    EXPECT_EQ (on.getMagnitude (0, 9600), 0.0f);
}

TEST (FxChain, MonoBufferRunsEveryStageOnItsOneChannel)
{
    Chain c;
    auto in = noise (1, 9600, 0.3f);
    auto out = in;
    c.run (out, everythingOn());
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (rmsOf (out, 0, 4800, 4800), 0.0f);
}
