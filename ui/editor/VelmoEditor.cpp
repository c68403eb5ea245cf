#include "ui/editor/VelmoEditor.h"

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"

VelmoEditor::VelmoEditor (VelmoProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    if (! getPluginSettings().getBoolValue (PluginSettings::introShownKey, false))
    {
        showingIntro = true;
        PluginSettings::store (PluginSettings::introShownKey, true);
    }

    setSize (designWidth, designHeight);
}

VelmoEditor::~VelmoEditor() = default;

void VelmoEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xfff4efe6));
    g.setColour (juce::Colour (0xff2b2925));
    g.setFont (28.0f);
    g.drawText ("velmo", getLocalBounds(), juce::Justification::centred);
}
