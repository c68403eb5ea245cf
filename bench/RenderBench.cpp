#include <benchmark/benchmark.h>

#include "OfflineRenderer.h"

// The processor's block processing at 48 kHz / 256 samples with no notes: the floor under every
// other render measurement. Items are samples; "realtime" is seconds of audio per second of CPU.
static void BM_RenderSilence (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    OfflineRenderer renderer;
    renderer.waitForLibraryLoad();
    renderer.prepare (sampleRate, blockSize);

    for (auto _ : state)
    {
        const auto& block = renderer.renderNextBlock (blockSize);
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
    }

    renderer.release();

    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

BENCHMARK (BM_RenderSilence)->Unit (benchmark::kMicrosecond);
