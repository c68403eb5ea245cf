#pragma once

#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

// The current moment's name in a slate frame, its kind above it ("piano", "velmot" or "omat") and
// two arrows that step through the moments of that kind. A click on the name asks the owner to
// open or close the moment drawer. Redraws whenever the moment manager reports a change.
class MomentStrip : public juce::Component, public HitAreaSource, private juce::ChangeListener
{
public:
    explicit MomentStrip (PresetManager&);
    ~MomentStrip() override;

    // Re-reads the current moment, lays out and repaints, then reports onMomentChanged.
    void refresh();

    // The name was clicked.
    std::function<void()> onNameClicked;
    // Called at the end of every refresh.
    std::function<void()> onMomentChanged;

    // "prev", "frame" and "next".
    std::vector<Area> hitAreas() const override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::String& getMomentName() const noexcept { return momentName; }
    const juce::String& getKindText() const noexcept { return kindText; }
    juce::Rectangle<int> getKindArea() const noexcept { return kindArea; }
    juce::Rectangle<int> getNameTextArea() const noexcept { return nameTextArea; }
    int getHoverZone() const noexcept { return hoverZone; }

    enum Zone
    {
        noZone = 0,
        prevZone = 1,
        nextZone = 2,
        nameZone = 3
    };

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void layoutAreas();
    int zoneAt (juce::Point<int>) const;
    void repaintArea (juce::Rectangle<int>);
    void paintFrame (juce::Graphics&);

    PresetManager& presets;
    juce::String momentName;
    juce::String kindText;
    juce::Rectangle<int> kindArea, prevArea, nextArea, nameTextArea;
    int hoverZone = noZone;
    juce::Rectangle<int> nameArea;
    HoverAnimator prevHover, nextHover, nameHover;
    juce::Font kindFont;
    juce::Font nameFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MomentStrip)
};
