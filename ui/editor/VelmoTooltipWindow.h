#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The tooltip window of the editor's design space: the look's translucent card and text over a
// frosted view of what lies beneath the window. The backdrop is taken and drawn in design units
// (the editor's content holder drawn at scale 1), whatever the window's size.
class VelmoTooltipWindow : public juce::TooltipWindow
{
public:
    explicit VelmoTooltipWindow (juce::Component* parent, int delayMs = defaultDelayMs);
    ~VelmoTooltipWindow() override;

    juce::String getTipFor (juce::Component&) override;

    // Takes the backdrop beneath the window again and frosts it; nothing while a refresh runs
    // (taking the snapshot hides and shows the window, which would start another).
    void refreshBackdrop();

    // The card's frosted area: the smallest whole rectangle holding the card the look draws.
    static juce::Rectangle<int> frostedArea (int width, int height);

    juce::Image backdrop, frostedBackdrop;
    juce::String lastTip;
    bool refreshing = false;

    static constexpr int defaultDelayMs = 700;

private:
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoTooltipWindow)
};
