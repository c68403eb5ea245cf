#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// How a control reports itself to the face's transient readout: its label, its value text (empty
// asks the readout to fade away) and whether it is being changed right now.
using ReadoutSink = std::function<void (const juce::String& label, const juce::String& value, bool active)>;
