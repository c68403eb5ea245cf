#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

// Benchmarks construct the processor, which reads and writes the user's settings and moments:
// give the run its own temporary HOME so a measurement never touches a real user's files.
static juce::File makeTemporaryHome()
{
    char pattern[] = "/tmp/velmo-bench-XXXXXX";
    const char* root = mkdtemp (pattern);

    if (root == nullptr)
        std::abort();

    const juce::File base (root);
    const auto home = base.getChildFile ("home");
    home.createDirectory();

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    return base;
}

int main (int argc, char** argv)
{
    const auto base = makeTemporaryHome();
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
