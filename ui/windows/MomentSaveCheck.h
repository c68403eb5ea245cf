#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetManager;

// Saving the current sound as a user moment, the one way every save takes (ctrl+S, the drawer's
// save card). A name that would replace another moment's file asks first (saving over the current
// moment's own file does not), and a save that writes nothing says so; the dialogs show over the
// owner's host (HouseDialog). A name that is empty after the moment name rule saves nothing and
// says nothing.
//
// `onDone` (may be empty) is called with whether the moment was saved: at once, or when the
// replace question is answered with "replace". A cancelled question calls nothing and changes
// nothing.
class MomentSaveCheck
{
public:
    static void save (juce::Component::SafePointer<juce::Component> owner, PresetManager&, const juce::String& name,
                      std::function<void (bool saved)> onDone);

    // Whether saving under the name asks first: the file it would write exists and is not the
    // current moment's own.
    static bool wouldReplaceAnother (const PresetManager&, const juce::String& name);
};
