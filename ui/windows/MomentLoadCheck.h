#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PresetManager;

// Loading a moment the way the interface does it (a card of the moment drawer, the moment strip's
// arrows). A moment whose file cannot be read (damaged, cut short, empty, or gone since the list
// was made) is not made current: the sound and the name stay, the file is left as it is, and the
// user is told over the owner's host (HouseDialog).
class MomentLoadCheck
{
public:
    // Loads the moment; false, after telling the user, when it could not be read.
    static bool load (juce::Component::SafePointer<juce::Component> owner, PresetManager&, const juce::String& name);

    // Loads the next (+1) or previous (-1) moment of the current tier. False when there is none,
    // or, after telling the user, when it could not be read.
    static bool step (juce::Component::SafePointer<juce::Component> owner, PresetManager&, int delta);

    // What the user is told.
    static juce::String unreadableMessage (const juce::String& name);
};
