#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The frosted paper behind the overlays' cards (the settings sheet, the door windows, the moment
// drawer) and the small rule their hand-drawn details are seeded with (a named drawing is seeded
// with its name's textSeed).

// One step of the ink strokes' generator: the 64-bit state advances as s × 25214903917 + 11
// (wrapping) and yields bits 16 … 47 as a float in [0, 1), at most 0.99999988.
float inkGeneratorStep (juce::uint64& state);

// The generator's state for a seed: the seed as a 64-bit integer.
inline juce::uint64 inkGeneratorState (juce::int64 seed)
{
    return static_cast<juce::uint64> (seed);
}

// A blurred copy of what the interface shows under the component, of the component's size,
// tinted with the dim colour at `tint` (0 … 1), with the paper texture and the grain seeded by
// `seed` over it. Null when nothing can be captured (no parent, no size). Making it briefly hides
// the component (see snapshotBehind).
juce::Image makePaperPanel (juce::Component& component, int seed, float tint);

// The strengths of the paper and the grain on a panel.
constexpr float paperPanelTextureOpacity = 0.12f;
constexpr float paperPanelGrainStrength = 0.025f;
