#include "ui/windows/ResponseWindow.h"

ResponseWindow::ResponseWindow (juce::AudioProcessorValueTreeState& tree, MicrotuningManager& t)
    : V2Window ("response"), parameters (tree), tuning (t)
{
}

ResponseWindow::~ResponseWindow() = default;

void ResponseWindow::refreshSteppers() {}
