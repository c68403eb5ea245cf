#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

// Saving the current sound as a user moment, the one way every save takes (ctrl+S, the drawer's
// save card): a name that would replace another moment's file asks first, and a save that writes
// nothing says so. `onDone` is called with whether the moment was saved.
class MomentSaveCheck
{
public:
    static void save (juce::Component::SafePointer<juce::Component> owner, PresetManager&, const juce::String& name,
                      std::function<void (bool saved)> onDone);
};
