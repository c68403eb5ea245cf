#include "ui/windows/FinishWindow.h"

FinishWindow::FinishWindow (juce::AudioProcessorValueTreeState& tree) : V2Window ("finish"), parameters (tree) {}

FinishWindow::~FinishWindow() = default;
