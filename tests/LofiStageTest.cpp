/*
 * Runs sines, an impulse and silence through the lo-fi stage and its wear and crackle parts, then
 * checks the samples, gains and event counts that come out. The LofiStage tests go through Stage,
 * which feeds a buffer to a prepared stage in slices, so state carries over from slice to slice
 * and from one run to the next. Equal seeds give equal noise, which lets the output of two stages
 * be compared as a plain ratio. Copies of the generator show whether a call drew random numbers.
 */
#include "render/LofiStage.h"

#include <gtest/gtest.h>

#include <cmath>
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

    juce::AudioBuffer<float> sine (int channels, int n, double hz, float amplitude)
    {
        auto b = silence (channels, n);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * i / rate));

        return b;
    }

    /** A lo-fi stage with its own seeded generator; runs buffers block by block. */
    struct Stage
    {
        // The fixed default seed makes two stages start from the same random sequence, so a ratio
        // of their outputs shows only what the settings change.
        explicit Stage (int seed = 3) : random (seed) { stage.prepare (rate, random); }

        void run (juce::AudioBuffer<float>& buffer, const FxSettings& s, bool vinylLoop = false, bool tapeLoop = false,
                  int size = block)
        {
            for (int start = 0; start < buffer.getNumSamples(); start += size)
            {
                // The slice points into the buffer's own memory, so the output replaces the input.
                // The last slice takes what is left: 60000 samples make 234 slices of 256 and one
                // of 96.
                juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                                std::min (size, buffer.getNumSamples() - start));
                stage.process (slice, s, random, vinylLoop, tapeLoop);
            }
        }

        juce::Random random;
        LofiStage stage;
    };

    FxSettings lofi (float amount, float hiss = 0.0f, float tape = 0.0f, float follow = 0.0f)
    {
        FxSettings s;
        s.lofiAmount = amount; s.lofiHiss = hiss; s.tapeNoise = tape; s.noiseFollow = follow;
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
        // Undoes y = tanh (x * drive) / drive and counts in steps of 1/256. With drive 1.585, a
        // level of 0.5 comes out as about 0.416, and this turns it back into 128.
        const float level = std::atanh (out[(size_t) i] * drive) / drive * 256.0f;
        offGrid += std::abs (level - std::round (level)) > 2.0e-2f ? 1 : 0;

        if (std::abs (out[(size_t) i] - out[(size_t) i - 1]) > 1.0e-4f)
        {
            // The first change fixes the phase of the hold, so the test does not depend on where
            // the wear began counting. Later changes must lie a multiple of 8 samples from it.
            firstChange = firstChange < 0 ? i : firstChange;
            misplaced += (i - firstChange) % 8 != 0 ? 1 : 0;
            ++changes;
        }
    }

    EXPECT_EQ (misplaced, 0);
    EXPECT_EQ (offGrid, 0);
    // One second has room for 6000 held values. Asking for more than half of them to differ keeps
    // a constant output from passing the two checks above.
    EXPECT_GT (changes, 48000 / 8 / 2);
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
    // The copy gives the same next number as the original only if the run in between draws none.
    const auto randomBefore = s.random;
    s.run (out, lofi (0.0f));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), in.getSample (c, i));

    EXPECT_EQ (s.stage.getWear().getOnState(), onState);
    auto copy = randomBefore;
    EXPECT_EQ (s.random.nextInt(), copy.nextInt());   // no draws either
}

TEST (LofiStage, DustRateAndOnceATurnClick)
{
    Stage s;
    const int seconds = 20;
    std::vector<int> clickBlocks;

    for (int b = 0; b < seconds * 48000 / 64; ++b)
    {
        auto x = silence (2, 64);
        // Comparing the count around each block places a click to within 64 samples.
        const int before = s.stage.getCrackle().getCounts().clicks;
        s.run (x, lofi (1.0f), false, false, 64);

        if (s.stage.getCrackle().getCounts().clicks != before)
            clickBlocks.push_back (b * 64);
    }

    EXPECT_NEAR (s.stage.getCrackle().getCounts().dust / (double) seconds, 280.0, 14.0);

    // One click per turn of the record, at the same point of it give or take 4 ms.
    const double period = rate / RecordCrackle::turnsPerSecond;
    ASSERT_GE (clickBlocks.size(), 10u);

    // Two neighbouring clicks may each be 4 ms off, in opposite directions, which makes 8 ms or
    // 384 samples; the block-wise timing adds up to 64 more.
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
    s.run (b, lofi (0.0f, 0.0f, 1.0f), false, true);   // a tape loop stands in for the tape hiss

    // Covers 0.3 s to 0.925 s after the impulse, so the copy found at 48000 is a separate event
    // and not a tail of the impulse.
    EXPECT_LT (b.getMagnitude (0, 14400, 30000), 1.0e-4f);
    EXPECT_GT (b.getMagnitude (0, 48000, 16), 5.0e-4f);
}

TEST (LofiStage, FollowDucksHissCrackleAndVinylLoopBy12DbOnSilenceButNotTape)
{
    struct Case { const char* name; FxSettings quiet, followed; bool ducked; };
    const Case cases[] {
        { "record hiss", lofi (0.0f, 0.8f), lofi (0.0f, 0.8f, 0.0f, 1.0f), true },
        { "crackle", lofi (1.0f), lofi (1.0f, 0.0f, 0.0f, 1.0f), true },
        { "tape noise", lofi (0.0f, 0.0f, 0.8f), lofi (0.0f, 0.0f, 0.8f, 1.0f), false },
    };
    // Minus 12 dB is a factor of about 0.251.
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

    // The stage does not mix the vinyl loop into the buffer but reports a gain for it, so here the
    // two gains are compared instead of the levels.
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

    // The gain swings with the record's turn by 15 % either way, so the expected value takes the
    // phase the run ended on. With 0.64, the square of the 0.8 hiss, it lies between 0.0109 and
    // 0.0147.
    const float swell = 1.0f + 0.15f * std::sin (2.0f * std::numbers::pi_v<float> * s.stage.getCrackle().getRevolutionPhase());
    EXPECT_FLOAT_EQ (s.stage.getVinylLoopGain(), 0.64f * 0.02f * swell);
    EXPECT_FLOAT_EQ (s.stage.getTapeLoopGain(), 0.0f);
}
