#pragma once

#include "ui/editor/MicBlendComponent.h"

// The pen strokes of the piano seen from the side, as (x, y) fractions of its frame, in the order
// the face reveals them (the mic blend's table). The piano sheet is drawn along them; the gallery
// draws them over it.
inline const std::vector<MicBlendComponent::Polyline>& pianoOutline()
{
    return MicBlendComponent::revealOutline();
}
