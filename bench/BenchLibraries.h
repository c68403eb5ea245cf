#pragma once

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

/** Sample libraries and run settings for the benchmarks. */
namespace BenchLibraries
{
    /** The folder named by the environment variable `overrideVariable` when it is set; otherwise
        <build folder>/bench-libraries/<profile>, generated there by tools/make-test-library on
        first use and reused by later runs (a large profile takes minutes to generate). A
        generation that fails leaves nothing behind and gives an empty File. */
    juce::File library (const juce::String& profile, const char* overrideVariable);

    /** The `stress` library (VELMO_BENCH_STRESS_LIBRARY when set), found or generated once per run. */
    juce::File stress();

    /** The `stress` library's banks with the `demo` library's noise loops, atmosphere bed and
        texture set beside them: a folder of links to both, remade on every run in
        <build folder>/bench-libraries/stress-ambience. Empty File when either is missing. */
    juce::File stressWithAmbience();

    /** True for a smoke run (VELMO_BENCH_SMOKE set): every benchmark runs once, briefly, to show
        that it starts, makes its libraries and finishes. */
    bool isSmokeRun();

    /** A benchmark's iteration count or minimum time, cut to the least for a smoke run. */
    int iterations (int count);
    double minTime (double seconds);
}
