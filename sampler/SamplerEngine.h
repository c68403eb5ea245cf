#pragma once

#include <juce_core/juce_core.h>

/** The sampler engine: finds and loads the sample library and owns the piano's playing parts. */
class SamplerEngine
{
public:
    /** Searches the usual places for the sample library; an empty path when none is found. */
    static juce::File findLibraryFolder();
};
