// velmo-load-checksum: loads a sample library as the instrument does (the primary "normal" bank,
// the optional banks, the auxiliary sets, the microphones lined up) and prints a checksum of what
// the load built, once with the worker pool and once on the load thread alone. Two builds that
// print the same lines for a library load it identically.

#include "sampler/LoadChecksum.h"
#include "sampler/MicAligner.h"

#include <iostream>

namespace
{
    const char* const usage =
        "usage: velmo-load-checksum --library FOLDER [--pool | --serial]\n"
        "Prints \"pool <sums>\" and \"serial <sums>\" (or only the one asked for): total, sounds,\n"
        "mechanical, movement, felt and release checksums of the load, in hex, and its seconds.\n"
        "Exit codes: 0 printed, 1 the load failed, 2 bad arguments.\n";

    /** The load with the pool runs on a thread of its own, as the library load thread does (large
        banks then go to the pool); the serial load runs on the calling thread with no thread to hand. */
    class Loader : public juce::Thread
    {
    public:
        Loader (SamplerEngine& e, const juce::File& r, SamplerEngine::LoadResult& out)
            : juce::Thread ("SampleLoader"), engine (e), root (r), result (out) {}

        void run() override { ok = engine.loadBanks (root, "normal", result, this); }

        SamplerEngine& engine;
        juce::File root;
        SamplerEngine::LoadResult& result;
        bool ok = false;
    };

    bool printLoad (const juce::File& root, bool withPool)
    {
        SamplerEngine engine;
        SamplerEngine::LoadResult result;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        bool ok = false;

        if (withPool)
        {
            Loader loader (engine, root, result);
            loader.startThread();
            loader.waitForThreadToExit (-1);
            ok = loader.ok;
        }
        else
        {
            ok = engine.loadBanks (root, "normal", result, nullptr);
        }

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        if (! ok)
        {
            std::cerr << "velmo-load-checksum: no sounds loaded from " << root.getFullPathName() << "\n";
            return false;
        }

        MicAligner::alignMicrophones (result.sounds);
        std::cout << (withPool ? "pool " : "serial ") << LoadChecksum::describe (LoadChecksum::of (result)) << " sounds_loaded "
                  << result.sounds.size() << " seconds " << juce::String (seconds, 3) << std::endl;
        return true;
    }
}

int main (int argc, char* argv[])
{
    juce::File root;
    bool pool = true, serial = true;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--library" && i + 1 < argc)
            root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--pool")
            serial = false;
        else if (arg == "--serial")
            pool = false;
        else
        {
            std::cerr << usage;
            return arg == "--help" ? 0 : 2;
        }
    }

    if (root == juce::File() || ! (pool || serial))
    {
        std::cerr << usage;
        return 2;
    }

    if ((pool && ! printLoad (root, true)) || (serial && ! printLoad (root, false)))
        return 1;

    return 0;
}
