#include "render/PadEngine.h"

#include "PadEngineRenderings.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    constexpr double twoPi = 6.283185307179586;

    /** A pad on a parameter tree of its own, prepared at 48 kHz. */
    struct PadRig
    {
        PadRig()
        {
            pad = std::make_unique<PadEngine> (host.parameters);
            pad->prepare (rate, blockSize);
        }

        /** Runs blocks of a signal through the pad and returns what came out, channel 0 first. */
        std::vector<float> run (int blocks, const std::function<float (int n)>& signal, int channels = 2)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> buffer (channels, blockSize);

            for (int b = 0; b < blocks; ++b)
            {
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, signal (clock + i));

                pad->process (buffer);
                clock += blockSize;

                for (int i = 0; i < blockSize; ++i)
                    out.push_back (buffer.getSample (0, i));
            }

            return out;
        }

        TestSupport::ParameterHost host;
        std::unique_ptr<PadEngine> pad;
        int clock = 0;
    };

    float noise (int n)
    {
        return 0.3f * (float) std::sin (n * 12.9898) * (float) std::cos (n * 4.1414);
    }

    float sine (double hz, int n)
    {
        return 0.3f * (float) std::sin (twoPi * hz * n / rate);
    }

    double powerAt (const std::vector<float>& x, size_t from, size_t count, double hz)
    {
        return TestSupport::tonePower (x.data() + from, count, hz, rate);
    }

    double bandPower (const std::vector<float>& x, size_t from, size_t count, double lowHz, double highHz)
    {
        return TestSupport::bandPower (x.data() + from, count, rate, lowHz, highHz);
    }

    bool allFinite (const std::vector<float>& x)
    {
        return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
    }
}

TEST (PadEngine, OffAndSettledLeavesTheBufferUntouched)
{
    PadRig rig; // "padOn" off, "atmosphereMacro" 0 by default
    const auto out = rig.run (10, noise);

    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_EQ (out[n], noise ((int) n)) << n;

    // Switched on, it sounds from the first block, without a single non-finite sample; switched
    // off, it fades through its tail back to leaving the buffer alone.
    rig.host.set ("padOn", 1.0f);
    const auto on = rig.run (40, noise);
    EXPECT_TRUE (allFinite (on));
    EXPECT_GT (rig.pad->getWetLevel(), 1.0e-4f);

    rig.host.set ("padOn", 0.0f);
    rig.host.set ("padDecay", 0.0f);
    rig.run (2000, [] (int) { return 0.0f; });
    EXPECT_LT (rig.pad->getWetLevel(), 1.0e-5f);
    const int start = rig.clock;
    const auto after = rig.run (4, noise);

    for (size_t n = 0; n < after.size(); ++n)
        ASSERT_EQ (after[n], noise (start + (int) n)) << n;
}

TEST (PadEngine, AtmosphereMacroAloneMixesAtEightyFivePercent)
{
    PadRig rig;
    rig.host.set ("atmosphereMacro", 1.0f);
    const auto out = rig.run (40, noise);

    EXPECT_NEAR (rig.pad->getMix(), 0.85f, 1.0e-5f);
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (rig.pad->getWetLevel(), 1.0e-4f);

    // The dry signal is down to 15 %: what remains beyond it is the pad.
    double wet = 0.0;

    for (size_t n = 30 * blockSize; n < out.size(); ++n)
        wet += std::abs (out[n] - 0.15f * noise ((int) n));

    EXPECT_GT (wet / (double) (10 * blockSize), 0.005);
}

TEST (PadEngine, IdlesAfterHalfASecondOfSilence)
{
    PadRig rig;
    rig.host.set ("padOn", 1.0f);
    rig.host.set ("padDecay", 0.0f);
    rig.host.set ("padMix", 0.4f);
    rig.host.set ("padSize", 0.0f); // the shortest chains: the quickest tail
    rig.run (20, noise);
    EXPECT_FALSE (rig.pad->isIdle());

    // The tail dies away; then half a second of silent input sends the pad idle.
    for (int b = 0; b < 4000 && ! rig.pad->isIdle(); ++b)
        rig.run (1, [] (int) { return 0.0f; });

    ASSERT_TRUE (rig.pad->isIdle());
    EXPECT_LT (rig.pad->getWetLevel(), 1.0e-6f);

    // Idle, a silent-level input only loses the mix share: no diffusion, no tail.
    const int start = rig.clock;
    const auto out = rig.run (2, [] (int n) { return n % 2 == 0 ? 5.0e-8f : -5.0e-8f; });
    EXPECT_TRUE (rig.pad->isIdle());

    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_FLOAT_EQ (out[n], ((start + (int) n) % 2 == 0 ? 5.0e-8f : -5.0e-8f) * 0.6f) << n;

    // Sound wakes it at once.
    rig.run (1, noise);
    EXPECT_FALSE (rig.pad->isIdle());
}

TEST (PadEngine, LoopWaitsForASixteenthOfMaterialThenPlaysItBothWays)
{
    const auto sixteenth = (int) (4.0 * rate) / 16;

    for (const bool reverse : { false, true })
    {
        PadRig rig;
        rig.host.set ("padOn", 1.0f);
        rig.host.set ("padMix", 1.0f);
        rig.host.set ("padLoop", 1.0f);
        rig.host.set ("padReverse", reverse ? 1.0f : 0.0f);

        // Silence is not recorded while the loop waits for material.
        rig.run (100, [] (int) { return 0.0f; });
        EXPECT_EQ (rig.pad->getRecordedCount(), 0);
        EXPECT_FALSE (rig.pad->isLooping());

        const int blocksNeeded = (sixteenth + blockSize - 1) / blockSize;
        rig.run (blocksNeeded - 1, [] (int n) { return sine (330.0, n); });
        EXPECT_FALSE (rig.pad->isLooping());
        rig.run (1, [] (int n) { return sine (330.0, n); });
        EXPECT_TRUE (rig.pad->isLooping());
        EXPECT_EQ (rig.pad->getRecordedCount(), blocksNeeded * blockSize);

        // With silent input the loop keeps the pad sounding (forwards after the freeze's lag).
        const auto out = rig.run (200, [] (int) { return 0.0f; });
        EXPECT_TRUE (allFinite (out));
        EXPECT_GT (powerAt (out, 100 * blockSize, 50 * blockSize, 330.0), 1.0e-7) << (reverse ? "reverse" : "forwards");
        EXPECT_TRUE (rig.pad->isLooping());

        // "padLoop" off records and plays the live input again.
        rig.host.set ("padLoop", 0.0f);
        rig.run (1, [] (int) { return 0.0f; });
        EXPECT_FALSE (rig.pad->isLooping());
    }
}

TEST (PadEngine, DualOctaveAddsTheOctaveBelowAndOctaveOnlyTheOneAbove)
{
    const auto render = [] (int interval) {
        PadRig rig;
        rig.host.set ("padOn", 1.0f);
        rig.host.set ("padMix", 1.0f);
        rig.host.set ("padShimmer", 1.0f);
        rig.host.set ("padShimmerInterval", (float) interval);
        return rig.run (400, [] (int n) { return sine (440.0, n); });
    };

    const auto octave = render (0), dual = render (PadEngine::dualOctaveIndex);
    const size_t from = 200 * blockSize, length = 200 * blockSize;
    const auto decibels = [] (double power) { return 10.0 * std::log10 (power + 1.0e-30); };
    const double octaveBelow = decibels (bandPower (octave, from, length, 200.0, 240.0));
    const double octaveAbove = decibels (bandPower (octave, from, length, 860.0, 900.0));
    const double dualBelow = decibels (bandPower (dual, from, length, 200.0, 240.0));
    const double dualAbove = decibels (bandPower (dual, from, length, 860.0, 900.0));

    EXPECT_GT (octaveAbove, octaveBelow + 20.0);
    EXPECT_GT (dualBelow, octaveBelow + 10.0);
    EXPECT_NEAR (dualAbove, octaveAbove - 6.0, 3.0); // each pair at half level
}

TEST (PadEngine, BloomSwellsOnlyAboveItsThreshold)
{
    // (The parameter moves in steps of 0.01: 0 is the one setting at or below 0.005.)
    for (const float bloom : { 0.0f, 0.5f })
    {
        PadRig rig;
        rig.host.set ("padOn", 1.0f);
        rig.host.set ("padBloom", bloom);
        rig.run (1000, [] (int) { return 0.0f; }); // the bloom releases during silence
        rig.run (2, [] (int n) { return sine (200.0, n); });

        if (bloom < 0.005f)
            EXPECT_FLOAT_EQ (rig.pad->getBloomGain(), 1.0f) << bloom;
        else
            EXPECT_LT (rig.pad->getBloomGain(), 0.1f) << bloom;
    }
}

TEST (PadEngine, AMonoBufferIsPaddedInItsOneChannel)
{
    PadRig rig;
    rig.host.set ("padOn", 1.0f);
    const auto out = rig.run (60, noise, 1);

    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (rig.pad->getWetLevel(), 1.0e-4f);
}

TEST (PadEngine, OddSampleRatesPrepareAndStayFinite)
{
    for (const double odd : { 0.0, 3.0, 8000.0, 192000.0 })
    {
        TestSupport::ParameterHost host;
        host.set ("padOn", 1.0f);
        host.set ("padLoop", 1.0f);
        host.set ("padPreDelay", 1.0f);
        auto pad = std::make_unique<PadEngine> (host.parameters);
        pad->prepare (odd, 64);
        juce::AudioBuffer<float> buffer (2, 64);

        for (int b = 0; b < 50; ++b)
        {
            for (int i = 0; i < 64; ++i)
            {
                buffer.setSample (0, i, noise (b * 64 + i));
                buffer.setSample (1, i, noise (b * 64 + i + 7));
            }

            pad->process (buffer);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << odd;
        }
    }
}

TEST (PadEngine, EcoModeHalvesTheGrainsOfEveryCloud)
{
    PadRig rig;

    for (const bool eco : { true, false })
    {
        rig.pad->setEcoMode (eco);

        for (int c = 0; c < PadEngine::numClouds; ++c)
            EXPECT_EQ (rig.pad->getCloud (c).getGrainCount(), eco ? 4 : 8);
    }
}

namespace
{
    /** Samples of the pad's output at a few moments of a 1.2 s render of noise in blocks of 241
        samples: both channels, 16 samples at 0.3, 0.6, 0.9 and 1.15 s. The heaviest setting
        ("Dual Oct", full shimmer, full width) starts looping at 0.5 s, forwards through the freezes. */
    std::vector<float> renderMoments (double sampleRate, bool heaviest)
    {
        constexpr int oddBlock = 241;
        constexpr double seconds = 1.2, loopAt = 0.5;
        constexpr std::array<double, 4> moments { 0.3, 0.6, 0.9, 1.15 };
        constexpr int momentLength = 16;

        TestSupport::ParameterHost host;
        host.set ("padOn", 1.0f);
        host.set ("padShimmerInterval", 0.0f);
        host.set ("padShimmer", 0.5f);
        host.set ("padMix", 0.5f);

        if (heaviest)
        {
            host.set ("padShimmerInterval", (float) PadEngine::dualOctaveIndex);
            host.set ("padShimmer", 1.0f);
            host.set ("padWidth", 1.0f);
        }

        auto pad = std::make_unique<PadEngine> (host.parameters);
        pad->prepare (sampleRate, oddBlock);
        juce::AudioBuffer<float> block (2, oddBlock);
        juce::Random random (7);
        const int total = (int) (seconds * sampleRate);
        std::array<std::vector<float>, 2> out;

        for (int start = 0; start < total; start += oddBlock)
        {
            const int n = std::min (oddBlock, total - start);

            if (heaviest && start >= (int) (loopAt * sampleRate))
                host.set ("padLoop", 1.0f);

            block.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));

            pad->process (block);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    out[(size_t) c].push_back (block.getSample (c, i));
        }

        std::vector<float> samples;

        for (const auto& channel : out)
            for (const double at : moments)
                for (int j = 0; j < momentLength; ++j)
                    samples.push_back (channel[(size_t) ((int) (at * sampleRate) + j)]);

        return samples;
    }
}

// The pad sounds as it did when it ran one delay line and one grain at a time (the stored
// moments), within -90 dB, at its defaults and its heaviest setting, at 44.1 and 48 kHz.
TEST (PadEngine, SoundsAsTheOneLineAtATimePadDid)
{
    size_t index = 0;

    for (const bool heaviest : { false, true })
    {
        for (const double sampleRate : { 44100.0, 48000.0 })
        {
            const auto samples = renderMoments (sampleRate, heaviest);
            const auto& stored = PadEngineRenderings::moments[index++];
            ASSERT_EQ (samples.size(), stored.size());
            float worst = 0.0f, loudest = 0.0f;

            for (size_t i = 0; i < samples.size(); ++i)
            {
                worst = std::max (worst, std::abs (samples[i] - stored[i]));
                loudest = std::max (loudest, std::abs (stored[i]));
            }

            EXPECT_LE (worst, 3.1e-5f) << (heaviest ? "heaviest " : "default ") << sampleRate;
            EXPECT_GT (loudest, 0.01f); // the moments are not silent
        }
    }
}
