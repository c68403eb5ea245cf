#include "ui/windows/SettingsModal.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/ValueTexts.h"
#include "ui/windows/LibraryActions.h"

namespace
{
    using HousePalette::colourOf;
    using Role = HousePalette::Role;

    // Pills and switches, in design units.
    namespace Pill
    {
        constexpr int minimumInner = 6;
        constexpr float cornerRadius = 4.5f;
        constexpr float buttonFontHeight = 10.0f;
        constexpr float switchFontHeight = 11.0f;
        constexpr float outlineDensity = 0.7f;
        constexpr int switchMinimumWidth = 108;
        constexpr int switchMinimumHeight = 16;
        constexpr int switchLabelWidth = 74;
        constexpr int switchStateGap = 10;
        constexpr float switchCornerRadius = 3.5f;
        constexpr int knobSize = 8;
        constexpr int knobOnX = 22;
        constexpr int knobOffX = 4;
        constexpr int knobY = 4;
    }

    namespace Heading
    {
        constexpr float fontHeight = 11.0f;
        constexpr int ruleGap = 12;
        constexpr float ruleEndInset = 6.0f;
        constexpr float ruleEndJitter = 2.0f;
        const InkStrokeStyle ruleStyle { 1.2f, 1.0f, true, true, 1.0f, false };
    }

    const InkStrokeStyle pillStyle { 1.0f, 1.0f, true, true, Pill::outlineDensity, false };

    juce::Font spacedFont (float height)
    {
        return houseFont (height).withExtraKerningFactor (houseLetterSpacing);
    }
}

SettingsModal::SettingsModal (juce::AudioProcessorValueTreeState& tree, const LibraryActions& a)
    : parameters (tree), actions (a)
{
    setVisible (false);
}

SettingsModal::~SettingsModal() = default;

void SettingsModal::InkPillLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                              bool highlighted, bool down)
{
    if (dynamic_cast<juce::TextButton*> (&button) == nullptr)
        return;

    const auto w = button.getWidth(), h = button.getHeight();
    const auto innerW = std::max (w - 2, 0), innerH = std::max (h - 2, 0);
    if (innerW < Pill::minimumInner || innerH < Pill::minimumInner)
        return;

    const bool on = button.getToggleState();
    const bool lit = highlighted || down;
    auto ink = colourOf (lit ? Role::overlayInkHover : Role::overlayInk);
    if (on)
    {
        g.setColour (colourOf (Role::overlayAccentWash));
        g.fillRoundedRectangle (1.5f, 1.5f, static_cast<float> (std::max (w - 3, 0)), static_cast<float> (std::max (h - 3, 0)),
                                Pill::cornerRadius);
        ink = colourOf (Role::overlayAccentInk);
    }

    g.setColour (ink);
    drawInkBox (g, textSeed (button.getButtonText()), pillStyle,
                { 1.0f, 1.0f, static_cast<float> (innerW), static_cast<float> (innerH) }, Pill::cornerRadius);

    g.setFont (spacedFont (Pill::buttonFontHeight));
    g.setColour (colourOf (on ? Role::amber : (lit ? Role::light : Role::overlayInkHover)));
    g.drawText (button.getButtonText().toLowerCase(), 0, 0, w, h, juce::Justification::centred, false);
}

void SettingsModal::InkPillLookAndFeel::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) {}

void SettingsModal::InkPillLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto w = button.getWidth(), h = button.getHeight();
    if (w < Pill::switchMinimumWidth || h < Pill::switchMinimumHeight)
        return;

    const auto text = button.getButtonText().toLowerCase();
    const bool on = button.getToggleState();
    g.setFont (spacedFont (Pill::switchFontHeight));
    g.setColour (colourOf (highlighted ? Role::light : Role::label));
    g.drawText (text, 0, 0, Pill::switchLabelWidth, h, juce::Justification::centredLeft, false);

    const auto px = Pill::switchLabelWidth, py = (h - Pill::switchMinimumHeight) / 2;
    if (on)
    {
        g.setColour (colourOf (Role::overlaySwitchWash));
        g.fillRoundedRectangle (static_cast<float> (px + 1), static_cast<float> (py + 1), 32.0f, 14.0f, Pill::switchCornerRadius);
    }

    g.setColour (colourOf (highlighted ? Role::overlayInkHover : Role::overlayInk));
    drawInkBox (g, textSeed (text), pillStyle, { static_cast<float> (px) + 0.5f, static_cast<float> (py) + 0.5f, 33.0f, 15.0f },
                Pill::cornerRadius);

    const auto knobY = static_cast<float> (py + Pill::knobY);
    const auto knob = static_cast<float> (Pill::knobSize);
    if (on)
    {
        g.setColour (colourOf (Role::light));
        g.fillEllipse (static_cast<float> (px + Pill::knobOnX), knobY, knob, knob);
    }
    else
    {
        g.setColour (colourOf (Role::overlayInk));
        g.drawEllipse (static_cast<float> (px + Pill::knobOffX), knobY, knob, knob, 1.0f);
    }

    const auto gap = std::min (w - Pill::switchMinimumWidth, Pill::switchStateGap);
    const auto stateX = Pill::switchMinimumWidth + gap;
    g.setColour (colourOf (on ? Role::light : Role::overlayInkHover));
    g.drawText (on ? "on" : "off", stateX, 0, w - stateX, h, juce::Justification::centredLeft, false);
}

void SettingsModal::drawSectionHeading (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, int seed)
{
    const auto font = spacedFont (Heading::fontHeight);
    g.setFont (font);
    g.setColour (colourOf (Role::overlayInk));
    g.drawText (text, area, juce::Justification::centredLeft, false);

    const auto x1 = static_cast<float> (area.getX()) + letterSpacedWidth (font, text) + static_cast<float> (Heading::ruleGap);
    if (x1 >= static_cast<float> (area.getRight()))
        return;

    const auto u = juce::Random (seed).nextFloat();
    const auto m = static_cast<float> (area.getY() + area.getHeight() / 2);
    g.setColour (colourOf (Role::overlayRule));
    drawInkStroke (g, seed, Heading::ruleStyle, { x1, m },
                   { static_cast<float> (area.getRight()) - (Heading::ruleEndInset + Heading::ruleEndJitter * u), m });
}
