#include <gtest/gtest.h>

#include "core/VelmoProcessor.h"

TEST (ProcessorTest, FixedProperties)
{
    VelmoProcessor p;
    EXPECT_EQ (p.getName(), "Velmo");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 10.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.supportsMPE());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    for (int index : { 0, 1, -1, 99 })
    {
        EXPECT_EQ (p.getProgramName (index), juce::String());
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 0);
    }
}

TEST (ProcessorTest, OneStereoOutputAndNoInput)
{
    VelmoProcessor p;
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout));

    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));

    layout.outputBuses.clear();
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));
}

TEST (ProcessorTest, ParameterTreeUsesTheUndoManager)
{
    VelmoProcessor p;
    EXPECT_EQ (p.parameters.state.getType().toString(), "Parameters");
    EXPECT_EQ (p.parameters.undoManager, &p.undoManager);
}
