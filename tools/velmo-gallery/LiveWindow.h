#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Shows the content in a desktop window titled `title` for `seconds`, runs `act` one second after
// it opens, then closes the window and lets the last messages run. Needs a display; returns the
// exit code (1 without a display).
int runLiveWindow (juce::Component& content, const juce::String& title, juce::Point<int> topLeft, int seconds,
                   std::function<void()> act);

// Whether a display is there; says so on the error stream when not.
bool liveDisplayAvailable();
