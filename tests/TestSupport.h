#pragma once

#include <juce_core/juce_core.h>

/** Helpers shared by the tests. Every test process runs in its own temporary HOME (see TestMain). */
namespace TestSupport
{
    /** The temporary HOME of this test process. */
    juce::File home();

    /** A fresh, empty folder under the process's temporary area. */
    juce::File freshFolder (const juce::String& name);

    /** Runs a program and returns its exit code; its output goes to `output` when given. */
    int run (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 120000);

    /** Generates a sample library with tools/make-test-library into `folder`. */
    bool makeLibrary (const juce::File& folder, const juce::String& profile = "mini", int seed = 1);

    /** The path of the built tools/velmo-render program. */
    juce::String renderToolPath();
}
