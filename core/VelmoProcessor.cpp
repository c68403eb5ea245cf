#include "core/VelmoProcessor.h"

#include "core/ParameterTable.h"
#include "ui/editor/VelmoEditor.h"

VelmoProcessor::VelmoProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, &undoManager, "Parameters", createParameterLayout())
{
}

VelmoProcessor::~VelmoProcessor()
{
    masterReference.clear();
}

juce::AudioProcessorValueTreeState::ParameterLayout VelmoProcessor::createParameterLayout()
{
    return ParameterTable::createLayout();
}

void VelmoProcessor::prepareToPlay (double sampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    currentSampleRate = sampleRate;
}

void VelmoProcessor::releaseResources()
{
}

void VelmoProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

juce::AudioProcessorEditor* VelmoProcessor::createEditor()
{
    return new VelmoEditor (*this);
}

void VelmoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void VelmoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameters.state.getType()))
            parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

bool VelmoProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}
