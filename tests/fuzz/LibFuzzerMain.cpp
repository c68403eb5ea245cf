// The entry points of one libFuzzer program; VELMO_FUZZ_TARGET names its target function.

#include "FuzzTargets.h"

#include "FreshHome.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Settings, moments and scratch files go to a temporary HOME, never the user's, removed at exit.
    static const auto* base = new juce::File (makeFreshHome ("velmo-fuzz-"));
    std::atexit ([] { base->deleteRecursively(); });

    static auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceRunning);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return VELMO_FUZZ_TARGET (data, size);
}
