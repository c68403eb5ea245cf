#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <map>

void FuzzSupport::require (bool condition, const char* what)
{
    if (condition)
        return;

    std::fprintf (stderr, "fuzz property failed: %s\n", what);
    std::abort();
}

juce::File FuzzSupport::scratch()
{
    // Inside the process's temporary HOME, which goes with it.
    static const auto* folder = [] {
        auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fuzz-scratch"));
        f->createDirectory();
        return f;
    }();

    return *folder;
}

juce::File FuzzSupport::library (const juce::String& profile)
{
    static std::map<juce::String, juce::File> made;

    if (const auto found = made.find (profile); found != made.end())
        return found->second;

    const auto folder = scratch().getChildFile ("library-" + profile);
    juce::ChildProcess tool;
    const juce::StringArray command { VELMO_MAKE_TEST_LIBRARY, "--profile", profile, "--out", folder.getFullPathName() };

    require (tool.start (command, 0) && tool.waitForProcessToFinish (600000) && tool.getExitCode() == 0,
             "the test library generator runs");
    made[profile] = folder;
    return folder;
}
