#include "ui/editor/VelmoEditor.h"

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "ui/foundation/HousePalette.h"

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
    g.fillAll (HousePalette::colourOf (HousePalette::Role::backdrop));
    g.setColour (HousePalette::colourOf (HousePalette::Role::light));
    g.setFont (28.0f);
    g.drawText ("velmo", getLocalBounds(), juce::Justification::centred);
}
