/*
 * Times FxChain::process on one repeated block of stereo noise under three settings. Each
 * benchmark hands runChain its settings and says whether two noise-filled loop players go with
 * them. runChain prepares the players first, gives the chain their addresses, and runs it untimed
 * before the timed loop. The seeds are fixed, so every run starts from the same input.
 */
#include <benchmark/benchmark.h>

#include "render/FxChain.h"
#include "render/LoopPlayer.h"

// The finishing chain alone at 48 kHz / 256 samples, on noise. Items are samples; "realtime" is
// seconds of audio per second of CPU on one core.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    /** The factory moment's chain: every effect off, the widest image. */
    FxSettings factorySettings()
    {
        FxSettings s;
        s.stereoWidth = 0.75f;
        return s;
    }

    /** Only the saturation shapes; everything else rests. */
    FxSettings saturationOnly()
    {
        FxSettings s;
        s.satDrive = 0.6f;
        s.satMix = 1.0f;
        s.stereoWidth = 0.75f;
        return s;
    }

    // Two seconds of stereo noise within ±0.2. The cast applies to sampleRate before the
    // multiplication, so each channel holds 48000 * 2 = 96000 samples.
    std::unique_ptr<LoopBuffer> noiseLoop (int seed)
    {
        auto loop = std::make_unique<LoopBuffer>();
        loop->audio.setSize (2, (int) sampleRate * 2);
        loop->sampleRate = sampleRate;
        juce::Random random (seed);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < loop->audio.getNumSamples(); ++i)
                loop->audio.setSample (c, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));

        return loop;
    }

    void runChain (benchmark::State& state, const FxSettings& settings, bool withLoops)
    {
        juce::ScopedNoDenormals noDenormals;
        juce::Random random (1);
        LoopPlayer vinyl, tape;

        if (withLoops)
        {
            vinyl.prepare (sampleRate, random);
            tape.prepare (sampleRate, random);
            vinyl.publish (noiseLoop (2));
            tape.publish (noiseLoop (3));
        }

        // Declared after the players and so destroyed before them: it is handed plain pointers to
        // them, or null when it runs without loops.
        FxChain chain;
        chain.getRandom().setSeed (1);
        chain.prepare (sampleRate, blockSize, withLoops ? &vinyl : nullptr, withLoops ? &tape : nullptr);

        juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (c, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));

        // A second of audio untimed: ramps settle, lines fill.
        for (int b = 0; b < (int) (sampleRate / blockSize); ++b)
        {
            // process works in place, so each block starts from a fresh copy; otherwise the chain
            // would be fed its own output. The loop count is cut to a whole number: 48000 / 256 =
            // 187.5 gives 187 blocks.
            buffer.makeCopyOf (source, true);
            chain.process (buffer, settings, 120.0);
        }

        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            chain.process (buffer, settings, 120.0);
            benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
        }

        // Samples are counted per channel: 1000 iterations are 256000 samples, or 5.33 seconds of
        // audio, which kIsRate then divides by the CPU time.
        const auto samples = (double) state.iterations() * blockSize;
        state.SetItemsProcessed ((int64_t) samples);
        state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
    }
}

static void BM_FxChainFactoryMoment (benchmark::State& state) { runChain (state, factorySettings(), false); }
static void BM_FxChainEveryStage (benchmark::State& state) { runChain (state, FxSettings::everyStageOn(), true); }
static void BM_FxChainSaturationOnly (benchmark::State& state) { runChain (state, saturationOnly(), false); }

BENCHMARK (BM_FxChainFactoryMoment)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FxChainEveryStage)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FxChainSaturationOnly)->Unit (benchmark::kMicrosecond);
