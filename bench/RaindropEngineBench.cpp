#include <benchmark/benchmark.h>

#include "BenchLibraries.h"
#include "OfflineRenderer.h"
#include "render/RaindropEngine.h"

#include <ctime>
#include <memory>

namespace
{
    /** CPU time of the calling thread, in seconds: a block's cost without the time the thread
        waited for a core. */
    double threadSeconds() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }
}

// The raindrop generator alone: eight held keys in Particles mode at density, melody and evolve 1,
// 120 BPM, 48 kHz / 256 samples. "realtime" is seconds of audio per second of CPU; "worst_us" is
// the slowest block seen, in the thread's own CPU time.
static void BM_RaindropParticlesEightLanes (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    OfflineRenderer host; // only for its parameter tree

    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, const char*>> {
             // clang-format off
             { "raindropMode", "Particles" }, { "raindropDensity", "1" }, { "raindropMelody", "1" },
             { "raindropEvolve", "1" }, { "raindropMix", "1" } })
        host.setParameter (id, value);
    // clang-format on

    auto engine = std::make_unique<RaindropEngine> (host.getProcessor().parameters);
    engine->getRandom().setSeed (1);
    engine->prepare (sampleRate, blockSize);

    juce::MidiBuffer midi;
    midi.ensureSize (64 * 1024);

    for (int k = 0; k < RaindropEngine::maxLanes; ++k)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 5 * k, (juce::uint8) 100), 0);

    engine->process (midi, blockSize, 120.0);
    double worst = 0.0;

    for (auto _ : state)
    {
        midi.clear();
        const auto start = threadSeconds();
        engine->process (midi, blockSize, 120.0);
        worst = std::max (worst, threadSeconds() - start);
        benchmark::DoNotOptimize (midi.getNumEvents());
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
    state.counters["worst_us"] = worst * 1.0e6;
}

BENCHMARK (BM_RaindropParticlesEightLanes)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (3.0));
