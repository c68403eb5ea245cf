#pragma once

/** The raindrops' scales, in the order of the "raindropScale" choices, and how each interval above
    a root weighs in the melodic choice. Constant tables; any thread. */
class RaindropScales
{
public:
    static constexpr int count = 16;

    /** Whether an interval above the root (0..11) belongs to a scale (clamped to 0..count - 1;
        the first, chromatic, holds every interval). */
    static bool contains (int scale, int interval) noexcept;

    /** The consonance of an interval above the root (0..11): root 5, fifth 4, thirds and fourth
        3, seconds, sixth and sevenths 2, minor second, tritone and minor sixth 1. */
    static int consonanceClass (int interval) noexcept;

    /** The Krumhansl-Kessler major-key profile's weight of an interval above the root (0..11). */
    static float keyProfileWeight (int interval) noexcept;
};
