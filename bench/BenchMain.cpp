#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "tests/FreshHome.h"

#include <cstdio>
#include <unistd.h>

namespace
{
    /** The console report, counting the benchmarks that could not run (SkipWithError). */
    class CountingReporter final : public benchmark::ConsoleReporter
    {
    public:
        // Colour only on a terminal, so that logs stay plain.
        CountingReporter() : benchmark::ConsoleReporter (isatty (fileno (stdout)) ? OO_Defaults : OO_Tabular) {}

        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
                if (run.error_occurred)
                    ++errors;

            benchmark::ConsoleReporter::ReportRuns (runs);
        }

        int errors = 0;
    };
}

// Benchmarks construct the processor, which reads and writes the user's settings and moments:
// the run gets its own temporary HOME so a measurement never touches a real user's files.
// A benchmark that reports an error fails the run.
int main (int argc, char** argv)
{
    const auto base = makeFreshHome ("velmo-bench-");
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
        {
            result = 1;
        }
        else
        {
            CountingReporter reporter;
            benchmark::RunSpecifiedBenchmarks (&reporter);
            benchmark::Shutdown();

            if (reporter.errors > 0)
            {
                std::fprintf (stderr, "velmo_bench: %d benchmark(s) could not run\n", reporter.errors);
                result = 1;
            }
        }

        juce::DeletedAtShutdown::deleteAll();
    }

    base.deleteRecursively();
    return result;
}
