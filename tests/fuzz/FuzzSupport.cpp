/*
 * Shared helpers for the fuzz targets: a check that aborts, folders and generated libraries kept
 * for the life of the process, and a thread with a small stack. The later helpers build on the
 * earlier ones, so a failed setup step ends the process like a failed property.
 */
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <pthread.h>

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

    // The exit code is read only after the tool has finished, within ten minutes. A failure aborts
    // here, so the map holds only finished libraries.
    require (tool.start (command, 0) && tool.waitForProcessToFinish (600000) && tool.getExitCode() == 0,
             "the test library generator runs");
    made[profile] = folder;
    return folder;
}

void FuzzSupport::onSmallStack (const std::function<void()>& work)
{
    // std::thread cannot choose its stack size.
    pthread_attr_t attributes;
    require (pthread_attr_init (&attributes) == 0 && pthread_attr_setstacksize (&attributes, smallStackBytes) == 0,
             "a thread's stack size can be set");

    pthread_t thread;
    // The thread gets the address of the caller's `work`, not a copy. That address stays valid
    // because the join below completes before this function returns.
    const auto started = pthread_create (
                             &thread, &attributes, [] (void* w) -> void* {
                                 (*static_cast<const std::function<void()>*> (w))();
                                 return nullptr;
                             },
                             const_cast<std::function<void()>*> (&work))
                         == 0;
    pthread_attr_destroy (&attributes);
    require (started && pthread_join (thread, nullptr) == 0, "the small-stack thread runs");
}
