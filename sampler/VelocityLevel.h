#pragma once

/** A note's level from its velocity: through the velocity curve, then "dynamics" widens or
    narrows the range of levels around the curve's value at the reference velocity. */
class VelocityLevel
{
public:
    static constexpr int referenceVelocity = 80;

    /** `velocity` 0..1; `curve` holds 128 levels, one per MIDI velocity, or is null for a linear
        response. The result lies in 0..3 once "dynamics" (0..1.25, 1 = as recorded) reshapes it. */
    static float fromVelocity (float velocity, const float* curve, float dynamics) noexcept;
};
