#include "FuzzTargets.h"

#include "core/VelmoProcessor.h"

#include <limits>

// Plug-in state data: restored on a processor without a library. Whatever it held, the state the
// processor then writes must read back, and read back to itself.
int fuzzState (const uint8_t* data, size_t size)
{
    static auto* processor = new VelmoProcessor();

    processor->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    juce::MemoryBlock first, second;
    processor->getStateInformation (first);
    FuzzSupport::require (VelmoProcessor::isReadableState (first.getData(), (int) first.getSize()), "a written state reads back");

    processor->setStateInformation (first.getData(), (int) first.getSize());
    processor->getStateInformation (second);
    FuzzSupport::require (first == second, "a written state restores to itself");
    return 0;
}
