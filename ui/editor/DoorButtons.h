#pragma once

#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// The three door labels under the face's knobs: workbench, response and finish. The open door's
// label is drawn in amber with a title underline, the others in ink with an underline that
// brightens on hover; the hovered door's tooltip says what lies behind it.
class DoorButtons : public juce::Component, public HitAreaSource, public juce::TooltipClient
{
public:
    DoorButtons();
    ~DoorButtons() override;

    // Called with the door clicked: 0 workbench, 1 response, 2 finish.
    std::function<void (int door)> onDoorClicked;

    // The door drawn as open, −1 for none.
    void setActiveDoor (int door);
    int getActiveDoor() const noexcept { return activeDoor; }
    int getHoveredDoor() const noexcept { return hoveredDoor; }

    // The door under a point, −1 when none.
    int doorAt (juce::Point<int>) const;

    juce::Rectangle<int> getTextArea (int door) const;
    juce::Rectangle<int> getHitArea (int door) const;

    // "workbench", "response" and "finish".
    std::vector<Area> hitAreas() const override;

    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int doorCount = 3;
    static constexpr int noDoor = -1;
    static const std::array<const char*, doorCount> doorNames;
    static const std::array<const char*, doorCount> doorTooltips;

private:
    std::array<juce::Rectangle<int>, doorCount> hitBoxes;
    std::array<juce::Rectangle<int>, doorCount> textAreas;
    int hoveredDoor = noDoor;
    int activeDoor = noDoor;
    std::array<HoverAnimator, doorCount> doorHover;
    juce::Font doorFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoorButtons)
};
