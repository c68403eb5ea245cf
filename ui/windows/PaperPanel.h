#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The frosted paper behind the overlays' cards (the settings sheet, the door windows, the moment
// drawer). Their hand-drawn details are seeded with their names' textSeed and take their jitter
// from a juce::Random of that seed.

// A blurred copy of what the interface shows under the component, of the component's size,
// tinted with the dim colour at `tint` (0 … 1), with the paper texture and the grain seeded by
// `seed` over it. Null when nothing can be captured (no parent, no size). Making it briefly hides
// the component (see snapshotBehind).
juce::Image makePaperPanel (juce::Component& component, int seed, float tint);

// The strengths of the paper and the grain on a panel.
constexpr float paperPanelTextureOpacity = 0.12f;
constexpr float paperPanelGrainStrength = 0.025f;
