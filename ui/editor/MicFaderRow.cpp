#include "ui/editor/MicFaderRow.h"

MicFaderRow::MicFaderRow (juce::AudioProcessorValueTreeState& tree) : parameters (tree) {}

MicFaderRow::~MicFaderRow() = default;

void MicFaderRow::setFaderMode (int, int) {}
