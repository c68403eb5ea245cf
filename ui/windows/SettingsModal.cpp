#include "ui/windows/SettingsModal.h"

#include "ui/windows/LibraryActions.h"

SettingsModal::SettingsModal (juce::AudioProcessorValueTreeState& tree, const LibraryActions& a)
    : parameters (tree), actions (a)
{
    setVisible (false);
}

SettingsModal::~SettingsModal() = default;
