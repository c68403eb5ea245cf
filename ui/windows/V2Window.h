#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A door window: a paper card over the dimmed face, opened and closed with a fade. The three door
// windows derive from it and lay out their rows in its content area.
class V2Window : public juce::Component
{
public:
    explicit V2Window (const juce::String& name);
    ~V2Window() override;

    void open();
    void close();

    // The height the content needs at a width (asked only for an unnamed window).
    virtual int contentHeight (int width);
    // Places the subclass's headings, rows and components in the content area (panel coordinates).
    virtual void layoutContent (juce::Rectangle<int> area);
    // Extra painting on the card after the title, hint, close glyph and headings.
    virtual void paintContent (juce::Graphics&);

    std::function<void()> onDismiss;
    std::function<void()> onClosed;
    // Written by the face: the dim layer stays at full strength through the fades.
    bool keepDimmed = false;

protected:
    juce::String windowName;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (V2Window)
};
