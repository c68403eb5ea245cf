#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

// The current moment's name and kind between two arrows that step through the moments of its kind.
// A click on the name asks the owner to open the moment drawer.
class MomentStrip : public juce::Component, private juce::ChangeListener
{
public:
    explicit MomentStrip (PresetManager&);
    ~MomentStrip() override;

    // Reads the current moment from the moment manager and repaints when it changed.
    void refresh();

    std::function<void()> onNameClicked;
    std::function<void()> onMomentChanged;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    PresetManager& presets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MomentStrip)
};
