#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "tests/FreshHome.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
    /** A report in the format --benchmark_format asks for (the console's, or JSON), counting the benchmarks that could not
        run (SkipWithError). */
    template <typename Format>
    class CountingReporter final : public Format
    {
    public:
        using Format::Format;

        void ReportRuns (const std::vector<benchmark::BenchmarkReporter::Run>& runs) override
        {
            for (const auto& run : runs)
                if (run.error_occurred)
                    ++errors;

            Format::ReportRuns (runs);
        }

        int errors = 0;
    };

    /** The value of --benchmark_format on the command line ("console" without one). */
    std::string requestedFormat (int argc, char** argv)
    {
        const std::string flag = "--benchmark_format=";
        std::string format = "console";

        for (int i = 1; i < argc; ++i)
            if (std::string (argv[i]).rfind (flag, 0) == 0)
                format = std::string (argv[i]).substr (flag.size());

        return format;
    }

    /** Runs the benchmarks the command line selects; returns how many could not run. */
    template <typename Format, typename... Options>
    int runCounting (Options... options)
    {
        CountingReporter<Format> reporter (options...);
        benchmark::RunSpecifiedBenchmarks (&reporter);
        return reporter.errors;
    }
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
        const auto format = requestedFormat (argc, argv); // before Initialize takes the flags out
        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
        {
            result = 1;
        }
        else
        {
            // The console in colour only on a terminal, so that logs stay plain.
            const int errors = format == "json" ? runCounting<benchmark::JSONReporter>()
                                                : runCounting<benchmark::ConsoleReporter> (isatty (fileno (stdout)) ? benchmark::ConsoleReporter::OO_Defaults
                                                                                                                    : benchmark::ConsoleReporter::OO_Tabular);
            benchmark::Shutdown();

            if (errors > 0)
            {
                std::fprintf (stderr, "velmo_bench: %d benchmark(s) could not run\n", errors);
                result = 1;
            }
        }

        juce::DeletedAtShutdown::deleteAll();
    }

    base.deleteRecursively();
    return result;
}
