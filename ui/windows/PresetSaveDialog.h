#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

// The drawer's save card: asks for a name (the current moment's offered) and saves the current
// sound under it as a user moment, asking before it replaces another moment and saying so when
// nothing could be written.
class PresetSaveDialog
{
public:
    // Shows the dialog over the owner's host; `onDone` (may be empty) runs after a confirmed
    // save attempt, so that the owner refreshes what lists the moments.
    static void launch (PresetManager&, juce::Component::SafePointer<juce::Component> owner, std::function<void()> onDone);
};
