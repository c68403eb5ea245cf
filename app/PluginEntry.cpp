/*
 * Gives the framework a new processor, which the caller then owns.
 */
#include "core/VelmoProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoProcessor();
}
