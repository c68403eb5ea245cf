#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

// The moment drawer: every moment as a card with its sigil, and the card that saves the current sound.
class SigilDrawer : public juce::Component
{
public:
    explicit SigilDrawer (PresetManager&);
    ~SigilDrawer() override;

    void open();
    void close();
    // Rebuilds the cards from the moment manager.
    void rebuildEntries();
    // Whether the drawer is fading out (it stays visible until the fade ends).
    bool isClosing() const noexcept { return false; }

    std::function<void()> onDismiss;
    std::function<void()> onMomentChosen;
    std::function<void()> onSaveRequested;
    std::function<void()> onClosed;
    bool keepDimmed = false;

private:
    PresetManager& presets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SigilDrawer)
};
