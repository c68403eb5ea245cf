#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Whether a display is there; says so on the error output when not.
bool haveLiveDisplay();

// Shows the content in a desktop window for `seconds`, runs `action` one second after the window
// opens, then closes the menus it left open and the window. Needs a display; returns the exit code.
int runInLiveWindow (juce::Component& content, const juce::String& title, int seconds, std::function<void()> action);
