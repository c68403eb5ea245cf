#pragma once

#include <array>

/** The rhythmic figures of the raindrops' Motif mode (five written out, three spread evenly by
    Bjorklund's method) and the accent of each sixteenth of a bar. The figures are built on the
    first call and constant after it; any thread. */
class RaindropFigures
{
public:
    /** A figure: up to 16 steps, with the accent of every hit. */
    struct Figure
    {
        int steps = 0;
        std::array<bool, 16> hit {};
        std::array<float, 16> accent {};
    };

    /** Bjorklund's even spread of `hits` over `steps` (at most 16). */
    static Figure euclidean (int steps, int hits);

    /** The figure of a rhythm 0..7 (clamped). */
    static const Figure& motif (int rhythm);

    /** The accent of a sixteenth within its bar (the index wraps every 16). */
    static float sixteenthAccent (int sixteenth) noexcept;
};
