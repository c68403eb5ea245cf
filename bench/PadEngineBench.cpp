/*
 * Times PadEngine::process on a noise block in three states, and SpectralFreeze one hop at a time.
 * renderPad sets parameters on a host's processor, builds a separate pad on that parameter tree,
 * and feeds it untimed blocks until it is in the state to be measured. The order matters: the loop
 * is switched on, or the pad brought to rest, only after the warm-up on noise.
 */
#include <benchmark/benchmark.h>

#include "OfflineRenderer.h"
#include "render/PadEngine.h"
#include "render/SpectralFreeze.h"

#include <memory>

// The shimmer pad alone at 48 kHz / 256 samples, fed white noise, on the processor's parameters.
// "realtime" is seconds of audio per second of CPU on one core.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    enum class PadLoad
    {
        standard,
        heaviest,
        idle
    };

    void renderPad (benchmark::State& state, PadLoad load)
    {
        OfflineRenderer host; // only for its parameter tree
        auto set = [&host] (const char* id, const char* value) { host.setParameter (id, value); };
        set ("padOn", "1");
        set ("padShimmerInterval", "Octave");
        set ("padShimmer", "0.5");
        set ("padMix", "0.5");

        // Replaces the interval and shimmer set above and adds the width; padOn and padMix stay as
        // they are.
        if (load == PadLoad::heaviest)
        {
            set ("padShimmerInterval", "Dual Oct");
            set ("padShimmer", "1");
            set ("padWidth", "1");
        }

        // The pad is built on the host's parameters, so the host is declared first and destroyed
        // last.
        auto pad = std::make_unique<PadEngine> (host.getProcessor().parameters);
        pad->prepare (sampleRate, blockSize);

        juce::AudioBuffer<float> noise (2, blockSize), block (2, blockSize);
        juce::Random random (1);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                noise.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));

        // process overwrites the block, so it is refilled before every call, with zeros when
        // silent. The refill is part of the timed figure.
        const auto feed = [&] (bool silent) {
            if (silent)
                block.clear();
            else
                block.makeCopyOf (noise, true);

            pad->process (block);
        };

        // Heaviest: the loop records a second and plays it forwards through the freezes.
        for (int b = 0; b < 200; ++b)
            feed (false);

        if (load == PadLoad::heaviest)
            set ("padLoop", "1");

        // The pad has to report idle by itself. Silence is fed until it does, for at most 6000
        // blocks: 6000 * 256 / 48000 = 32 seconds of audio.
        if (load == PadLoad::idle)
        {
            set ("padDecay", "0");
            set ("padSize", "0");

            for (int b = 0; b < 6000 && ! pad->isIdle(); ++b)
                feed (true);

            // Reached the limit: without this exit a pad still sounding would be timed as the idle
            // case.
            if (! pad->isIdle())
            {
                state.SkipWithError ("the pad did not go idle");
                return;
            }
        }

        for (auto _ : state)
        {
            feed (load == PadLoad::idle);
            benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
        }

        // For example, 3000 iterations are 768000 samples, or 16 seconds of audio; done in 0.1
        // seconds of CPU, realtime reads 160.
        const auto samples = (double) state.iterations() * blockSize;
        state.SetItemsProcessed ((int64_t) samples);
        state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
    }
}

static void BM_PadDefault (benchmark::State& state) { renderPad (state, PadLoad::standard); }
static void BM_PadHeaviest (benchmark::State& state) { renderPad (state, PadLoad::heaviest); }
static void BM_PadIdle (benchmark::State& state) { renderPad (state, PadLoad::idle); }

BENCHMARK (BM_PadDefault)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PadHeaviest)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PadIdle)->Unit (benchmark::kMicrosecond);

// One hop of the spectral freeze: 512 samples, one 2048-point analysis and resynthesis.
static void BM_SpectralFreezeHop (benchmark::State& state)
{
    auto freeze = std::make_unique<SpectralFreeze>();
    freeze->prepare();
    juce::Random random (2);
    float sink = 0.0f;

    // process takes one sample per call, so an iteration is hopSize calls, and drawing the random
    // input is timed with them. Summing the outputs into sink keeps the calls from being optimised
    // away.
    for (auto _ : state)
        for (int i = 0; i < SpectralFreeze::hopSize; ++i)
            sink += freeze->process (random.nextFloat() - 0.5f, true);

    benchmark::DoNotOptimize (sink);
    state.SetItemsProcessed ((int64_t) state.iterations() * SpectralFreeze::hopSize);
}

BENCHMARK (BM_SpectralFreezeHop)->Unit (benchmark::kMicrosecond);
