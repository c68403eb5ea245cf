#include "ui/editor/MicFaderRow.h"

MicFaderRow::MicFaderRow (juce::AudioProcessorValueTreeState& tree) : parameters (tree) {}

MicFaderRow::~MicFaderRow() = default;

void MicFaderRow::setFaderMode (int index, int mode)
{
    if (index >= 0 && index < 3)
        modes[index] = mode;
}

int MicFaderRow::getFaderMode (int index) const
{
    return index >= 0 && index < 3 ? modes[index] : 0;
}
