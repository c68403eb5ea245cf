#include "sampler/SamplerEngine.h"

#include "sampler/LibraryLayout.h"

juce::File SamplerEngine::findLibraryFolder()
{
    return LibraryLayout::findLibraryFolder();
}
