#pragma once

#include <juce_core/juce_core.h>

// Opens a desktop window with knobs and fill sliders bound to a real processor for `seconds`.
// Actions, one second after the window opens: "knob-menu" (a right-click on a knob: its context
// menu), "knob-editor" (a double-click: its value editor), "knob-focus" (the keyboard focus on a
// knob: its underline); "controls" leaves it idle. Needs a display; returns the exit code.
int runLiveControls (int seconds, const juce::String& action);
