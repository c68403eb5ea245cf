#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// A component with clickable zones of its own (arrows, door labels, a fader) names them, so that
// the gallery's window scenes can list them and scripts and tests can click them by name.
class HitAreaSource
{
public:
    struct Area
    {
        juce::String name;
        juce::Rectangle<int> bounds; // in the component's own coordinates
    };

    virtual ~HitAreaSource() = default;

    // The zones as laid out now; empty ones are left out by the readers.
    virtual std::vector<Area> hitAreas() const = 0;
};
