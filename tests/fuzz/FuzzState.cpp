#include "FuzzTargets.h"

#include "core/VelmoProcessor.h"

#include <limits>

// Plug-in state data: restored on a processor without a library. Whatever it held, the state the
// processor then writes must read back, and read back to itself.
int fuzzState (const uint8_t* data, size_t size)
{
    static auto* processor = new VelmoProcessor();

    const auto length = (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());
    processor->setStateInformation (data, length);

    // A block that cannot be read leaves the state as it was (the plug-in state tests check that):
    // the round trip below is only worth its time after a restore.
    if (! VelmoProcessor::isReadableState (data, length))
        return 0;

    juce::MemoryBlock first, second;
    processor->getStateInformation (first);
    FuzzSupport::require (VelmoProcessor::isReadableState (first.getData(), (int) first.getSize()), "a written state reads back");

    processor->setStateInformation (first.getData(), (int) first.getSize());
    processor->getStateInformation (second);
    FuzzSupport::require (first == second, "a written state restores to itself");
    return 0;
}
