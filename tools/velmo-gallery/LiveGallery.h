#pragma once

#include <juce_core/juce_core.h>

// Opens a desktop window with the house look's controls for `seconds`, optionally with an open
// popup menu ("open-menu") or a tooltip ("show-tooltip"). Needs a display; returns the exit code.
int runLiveGallery (int seconds, const juce::String& action);
