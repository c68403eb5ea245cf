#pragma once

#include <juce_core/juce_core.h>

/** The sample library's folder layout, file naming and search. */
namespace LibraryLayout
{
    /** The library search in its order of candidates; stores the found folder as "libraryPath". */
    juce::File findLibraryFolder();
}
