#pragma once

#include "TollvaneLookAndFeel.h"

// Draws a value text such as "−3.0 dB": the number in the colour, a unit made of letters after its
// last space at 55 % of the colour's alpha, the pair placed as one run by the justification.
// Texts without such a unit ("50 %", "12") are drawn whole.
void drawValueWithUnit (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                        juce::Colour colour, juce::Justification justification);

// The look of editable value labels: their text through drawValueWithUnit, at half alpha when the
// label or an ancestor is disabled. A label being edited shows only its background and outline.
class ValueLabelLookAndFeel : public TollvaneLookAndFeel
{
public:
    ValueLabelLookAndFeel() = default;
    ~ValueLabelLookAndFeel() override = default;

    void drawLabel (juce::Graphics&, juce::Label&) override;
};
