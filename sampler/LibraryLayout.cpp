#include "sampler/LibraryLayout.h"

juce::File LibraryLayout::findLibraryFolder()
{
    return {};
}
