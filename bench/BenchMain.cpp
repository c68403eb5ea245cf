#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "tests/FreshHome.h"

// Benchmarks construct the processor, which reads and writes the user's settings and moments:
// the run gets its own temporary HOME so a measurement never touches a real user's files.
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
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }

        juce::DeletedAtShutdown::deleteAll();
    }

    base.deleteRecursively();
    return result;
}
