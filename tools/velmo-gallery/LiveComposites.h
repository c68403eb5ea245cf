#pragma once

#include <juce_core/juce_core.h>

// Opens a desktop window with the composite controls for `seconds`: an accordion of three module
// rows, a list stepper, a button that opens the dialog, the status bar fed by a timer with
// synthetic levels, load and chord, and the keyboard on a real processor's keyboard state.
// Actions, one second after the window opens: "row-expanded" (a click on the first row's
// chevron), "dialog-open" (a click on the dialog button), "keys" (three keys held, one released
// 200 ms later and fading); "composites" leaves it idle. Needs a display; returns the exit code.
int runLiveComposites (int seconds, const juce::String& action);
