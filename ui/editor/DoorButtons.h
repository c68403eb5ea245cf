#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The three door labels under the face's knobs: workbench, response and finish.
class DoorButtons : public juce::Component
{
public:
    DoorButtons();
    ~DoorButtons() override;

    // Called with the door clicked: 0 workbench, 1 response, 2 finish.
    std::function<void (int door)> onDoorClicked;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoorButtons)
};
