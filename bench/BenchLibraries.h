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

    /** True for a smoke run (VELMO_BENCH_SMOKE set): every benchmark runs once, briefly, to show
        that it starts, makes its libraries and finishes. */
    bool isSmokeRun();

    /** A benchmark's iteration count or minimum time, cut to the least for a smoke run. */
    int iterations (int count);
    double minTime (double seconds);
}
