#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

/** Fuzz targets: one per kind of outside input the instrument reads. Each takes one input, runs it
    through the instrument's own reading code and aborts (after saying why) when a property that
    must hold for any input fails; a crash or a sanitizer report is a finding too. Each returns 0.

    They run in two builds: with libFuzzer (scripts/fuzz), and as GoogleTest cases that replay the
    committed corpus (FuzzCorpusTest). Either way the process has a temporary HOME. */
int fuzzState (const uint8_t* data, size_t size);
int fuzzMoment (const uint8_t* data, size_t size);
int fuzzScala (const uint8_t* data, size_t size);
int fuzzSettings (const uint8_t* data, size_t size);
int fuzzSampleFile (const uint8_t* data, size_t size);
int fuzzMidi (const uint8_t* data, size_t size);
int fuzzMtsTable (const uint8_t* data, size_t size);
int fuzzJson (const uint8_t* data, size_t size);

namespace FuzzSupport
{
    /** Aborts with a message when a property fails. */
    void require (bool condition, const char* what);

    /** A generated library (tools/make-test-library) of the profile, made on first use in a
        folder of this process. */
    juce::File library (const juce::String& profile);

    /** A scratch folder in this process's temporary HOME, made on first use. */
    juce::File scratch();

    /** The stack `onSmallStack` runs its work on: a reader that recurses per level of its input
        overflows it within a few thousand levels, at once rather than only past a hundred thousand. */
    constexpr size_t smallStackBytes = 256 * 1024;

    /** Runs `work` on a thread of its own with a stack of smallStackBytes, and waits for it. */
    void onSmallStack (const std::function<void()>& work);
}
