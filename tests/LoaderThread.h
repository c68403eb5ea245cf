#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Runs a body on a thread of its own, named as the library load thread is, and waits for it to
    end: the tests and benchmarks call the loaders the way the load thread does. Header-only, so
    that the benchmarks use it without the test support library. */
class LoaderThread : public juce::Thread
{
public:
    static void runAndWait (std::function<void (juce::Thread&)> body)
    {
        LoaderThread thread (std::move (body));
        thread.startThread();
        thread.waitForThreadToExit (-1);
    }

private:
    explicit LoaderThread (std::function<void (juce::Thread&)> f) : juce::Thread ("SampleLoader"), body (std::move (f)) {}
    void run() override { body (*this); }

    std::function<void (juce::Thread&)> body;
};
