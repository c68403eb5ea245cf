// How long a library load takes with the worker pool and with the load thread alone, and how much
// memory it needs on the way.
//
// The library is generated once by tools/make-test-library (profile from VELMO_BENCH_PROFILE, "demo"
// by default; "stress" is the large one, about 330 MB) into the build folder's bench-libraries/<profile>
// and reused by later runs, or taken from VELMO_BENCH_LIBRARY when that names a folder; libraryLoadStress
// always loads the stress library. One untimed load first brings the files into the page cache, so the
// figures compare decoding and building, not the disk.
//
// Counters: seconds (per load), sounds (per load), held_MiB (the sample data the load result keeps) and peak_rss_MiB (the
// highest resident size above the size before the load, sampled every 2 ms).

#include "BenchLibraries.h"
#include "sampler/BuildPool.h"
#include "sampler/SamplerEngine.h"
#include "tests/LoaderThread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{
    juce::File benchLibrary()
    {
        static const juce::File folder = BenchLibraries::library (juce::SystemStats::getEnvironmentVariable ("VELMO_BENCH_PROFILE", "demo"),
                                                                  "VELMO_BENCH_LIBRARY");
        return folder;
    }

    double residentMiB()
    {
        long pages = 0, resident = 0;
        std::ifstream statm ("/proc/self/statm");
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    double heldMiB (const SamplerEngine::LoadResult& result)
    {
        double bytes = 0.0;
        const auto add = [&] (const juce::AudioBuffer<float>& b) { bytes += (double) b.getNumChannels() * b.getNumSamples() * sizeof (float); };

        for (auto* s : result.sounds)
            if (auto* p = dynamic_cast<PianoSound*> (s))
                for (auto& b : p->micBuffer)
                    add (b);

        if (result.mechanicalNoises != nullptr)
            for (auto* list : { &result.mechanicalNoises->hammer, &result.mechanicalNoises->keyDown, &result.mechanicalNoises->keyUp,
                                &result.mechanicalNoises->pedal, &result.mechanicalNoises->pedalUp })
                for (auto& reg : *list)
                    for (auto& n : reg)
                        add (n.buffer);

        if (result.movementLoops != nullptr)
            for (auto& b : result.movementLoops->buffers)
                add (b);

        if (result.feltSet != nullptr)
            for (auto& bands : result.feltSet->lists)
                for (auto& list : bands)
                    for (auto& f : list)
                        add (f.buffer);

        if (result.releaseTable != nullptr)
            for (auto& list : result.releaseTable->notes)
                for (auto& r : list)
                    for (auto& b : r.mics)
                        add (b);

        return bytes / (1024.0 * 1024.0);
    }

    /** One load: on a thread of its own (large banks go to the pool) or on the calling thread with no
        thread to hand (every bank built serially). */
    int loadOnce (SamplerEngine& engine, const juce::File& root, bool withPool, double& held)
    {
        SamplerEngine::LoadResult result;

        if (withPool)
        {
            LoaderThread::runAndWait ([&] (juce::Thread& t) { engine.loadBanks (root, "normal", result, &t); });
        }
        else
        {
            engine.loadBanks (root, "normal", result, nullptr);
        }

        held = heldMiB (result);
        return result.sounds.size();
    }

    void measureLoads (benchmark::State& state, const juce::File& root)
    {
        const bool withPool = state.range (0) != 0;

        if (! root.getChildFile ("normal/close").isDirectory())
        {
            state.SkipWithError ("no library: the generator failed, or VELMO_BENCH_LIBRARY names no library");
            return;
        }

        SamplerEngine engine;
        double held = 0.0;
        int sounds = 0;

        // The page cache is warmed by a first load (a smoke run's library was just written, so warm).
        if (! BenchLibraries::isSmokeRun())
            sounds = loadOnce (engine, root, withPool, held);

        double peak = 0.0, seconds = 0.0;

        for (auto _ : state)
        {
            const double before = residentMiB();
            std::atomic<bool> running { true };
            double highest = before;

            std::thread sampler ([&] {
                while (running.load())
                {
                    highest = std::max (highest, residentMiB());
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

            const auto start = juce::Time::getMillisecondCounterHiRes();
            sounds = loadOnce (engine, root, withPool, held);
            seconds += (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
            running = false;
            sampler.join();
            peak = std::max (peak, highest - before);
        }

        state.counters["seconds"] = state.iterations() > 0 ? seconds / (double) state.iterations() : 0.0;
        state.counters["sounds"] = sounds;
        state.counters["held_MiB"] = held;
        state.counters["peak_rss_MiB"] = peak;
        state.counters["pool_workers"] = withPool ? BuildPool::poolWorkers (BuildPool::poolThreshold, juce::SystemStats::getNumCpus()) : 0;
        state.SetLabel (withPool ? "worker pool" : "load thread alone");
    }
}

static void libraryLoad (benchmark::State& state) { measureLoads (state, benchLibrary()); }

// The stress library (VELMO_BENCH_STRESS_LIBRARY when set), whatever VELMO_BENCH_PROFILE says:
// scripts/compare-peers sets it against its decoding floor.
static void libraryLoadStress (benchmark::State& state) { measureLoads (state, BenchLibraries::stress()); }

BENCHMARK (libraryLoad)->Arg (1)->Arg (0)->ArgName ("pool")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (BenchLibraries::iterations (3));

// A smoke run loads it once, with the pool: the serial load of the stress library takes half a
// minute (more under the sanitizers), and libraryLoad/pool:0 runs the same code.
BENCHMARK (libraryLoadStress)
    ->Apply ([] (benchmark::internal::Benchmark* b) { b->Args ({ 1 }); if (! BenchLibraries::isSmokeRun()) b->Args ({ 0 }); })
    ->ArgName ("pool")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (BenchLibraries::iterations (3));
