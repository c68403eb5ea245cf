#pragma once

#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// A door by the window behind it; `none` for no door.
enum class DoorId
{
    none = -1,
    workbench = 0,
    response = 1,
    finish = 2,
};

// The three door labels under the face's knobs: workbench, response and finish. The open door's
// label is drawn in amber with a title underline, the others in ink with an underline that
// brightens on hover; the hovered door's tooltip says what lies behind it.
class DoorButtons : public juce::Component, public HitAreaSource, public juce::TooltipClient
{
public:
    DoorButtons();
    ~DoorButtons() override;

    // Called with the door clicked.
    std::function<void (DoorId door)> onDoorClicked;

    // The door drawn as open, `DoorId::none` for none.
    void setActiveDoor (DoorId door);
    DoorId getActiveDoor() const noexcept { return activeDoor; }
    DoorId getHoveredDoor() const noexcept { return hoveredDoor; }

    // The door under a point, `DoorId::none` when none.
    DoorId doorAt (juce::Point<int>) const;

    juce::Rectangle<int> getTextArea (DoorId door) const;
    juce::Rectangle<int> getHitArea (DoorId door) const;

    // "workbench", "response" and "finish".
    std::vector<Area> hitAreas() const override;

    juce::String getTooltip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int doorCount = 3;
    // The doors from left to right.
    static constexpr std::array<DoorId, doorCount> doors { DoorId::workbench, DoorId::response, DoorId::finish };
    static const std::array<const char*, doorCount> doorNames;
    static const std::array<const char*, doorCount> doorTooltips;

private:
    std::array<juce::Rectangle<int>, doorCount> hitBoxes;
    std::array<juce::Rectangle<int>, doorCount> textAreas;
    DoorId hoveredDoor = DoorId::none;
    DoorId activeDoor = DoorId::none;
    std::array<HoverAnimator, doorCount> doorHover;
    juce::Font doorFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoorButtons)
};
