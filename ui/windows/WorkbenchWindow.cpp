#include "ui/windows/WorkbenchWindow.h"

WorkbenchWindow::WorkbenchWindow (juce::AudioProcessorValueTreeState& tree) : V2Window ("workbench"), parameters (tree) {}

WorkbenchWindow::~WorkbenchWindow() = default;
