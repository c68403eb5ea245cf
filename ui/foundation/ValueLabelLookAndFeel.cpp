#include "ValueLabelLookAndFeel.h"

#include "ValueTexts.h"

namespace
{
    constexpr float unitAlpha = 0.55f;
    constexpr float disabledAlpha = 0.5f;

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
    }
}

void drawValueWithUnit (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                        juce::Colour colour, juce::Justification justification)
{
    g.setFont (font);
    const auto space = text.lastIndexOfChar (' ');
    const auto unit = space > 0 ? text.substring (space + 1) : juce::String();

    if (! unit.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    {
        g.setColour (colour);
        g.drawText (text, area, justification, false);
        return;
    }

    const auto number = text.substring (0, space);
    const auto wN = textWidth (font, number);
    const auto wS = textWidth (font, " ");
    const auto wU = textWidth (font, unit);
    const auto total = wN + wS + wU;

    auto x0 = area.getX();
    if (justification.testFlags (juce::Justification::right))
        x0 = area.getRight() - total;
    else if (justification.testFlags (juce::Justification::horizontallyCentred))
        x0 = area.getX() + area.getWidth() / 2 - total / 2;

    const juce::Justification parts (justification.getOnlyVerticalFlags() | juce::Justification::left);
    g.setColour (colour);
    g.drawText (number, x0, area.getY(), wN, area.getHeight(), parts, false);
    g.setColour (withAlphaScaled (colour, unitAlpha));
    g.drawText (unit, x0 + wN + wS, area.getY(), wU, area.getHeight(), parts, false);
}

void ValueLabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        const auto colour = withAlphaScaled (label.findColour (juce::Label::textColourId),
                                             label.isEnabled() ? 1.0f : disabledAlpha);
        const auto border = label.getBorderSize().getLeft();
        drawValueWithUnit (g, label.getFont(), label.getText(),
                           { border, 0, std::max (0, label.getWidth() - 2 * border), std::max (0, label.getHeight()) },
                           colour, label.getJustificationType());
    }

    g.setColour (label.findColour (juce::Label::outlineColourId));
    g.drawRect (0, 0, label.getWidth(), label.getHeight(), 1);
}
