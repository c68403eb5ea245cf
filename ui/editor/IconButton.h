#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button drawn as one tinted icon: ink at rest, light when hovered or pressed, faint when it or
// any parent is disabled. Clicks are the button's own (onClick).
class IconButton : public juce::Button
{
public:
    // The icon's alpha channel is what is drawn.
    IconButton (juce::Image icon, const juce::String& name);

    // The icon's side as a fraction of the button's shorter side.
    void setIconScale (float scale);

    // The square the icon is fitted into, in the button's coordinates.
    juce::Rectangle<float> iconSquare() const;
    // The colour the icon takes in a state, before the reveal fade.
    juce::Colour iconColour (bool highlighted, bool down) const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Image icon;
    float iconScale = 0.75f;
    int revealOrder = -1; // the reveal's stagger; −1 draws the icon fully at all times

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
