#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

/** The bit mask of a scale's degrees above its root (0..11). */
constexpr std::uint16_t raindropScaleMask (std::initializer_list<int> degrees) noexcept
{
    std::uint16_t mask = 0;
    for (const auto d : degrees)
        mask = (std::uint16_t) (mask | (1u << d));
    return mask;
}

/** The raindrops' scales, in the order of the "raindropScale" choices, and how each interval above
    a root weighs in the melodic choice. Constant tables; any thread. The two look-ups the pitch
    choice makes for every candidate note are inline: they run for each key of every raindrop. */
class RaindropScales
{
public:
    static constexpr int count = 16;

    /** Whether an interval above the root (0..11) belongs to a scale (clamped to 0..count - 1;
        the first, chromatic, holds every interval). */
    static bool contains (int scale, int interval) noexcept
    {
        if (scale == 0)
            return true;
        const auto mask = scaleMasks[(std::size_t) std::clamp (scale, 0, count - 1)];
        return interval >= 0 && interval < 12 && ((mask >> interval) & 1u) != 0;
    }

    /** The consonance of an interval above the root (0..11): root 5, fifth 4, thirds and fourth
        3, seconds, sixth and sevenths 2, minor second, tritone and minor sixth 1. */
    static int consonanceClass (int interval) noexcept { return consonanceClasses[(std::size_t) interval]; }

    /** The Krumhansl-Kessler major-key profile's weight of an interval above the root (0..11). */
    static float keyProfileWeight (int interval) noexcept;

private:
    static constexpr std::array<std::uint16_t, count> scaleMasks {
        raindropScaleMask ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }), // Chromatic
        raindropScaleMask ({ 0, 2, 4, 5, 7, 9, 11 }),                 // Major
        raindropScaleMask ({ 0, 2, 3, 5, 7, 8, 10 }),                 // Natural Minor
        raindropScaleMask ({ 0, 2, 4, 7, 9 }),                        // Penta Major
        raindropScaleMask ({ 0, 2, 3, 5, 7, 9, 10 }),                 // Dorian
        raindropScaleMask ({ 0, 1, 3, 5, 7, 8, 10 }),                 // Phrygian
        raindropScaleMask ({ 0, 2, 4, 6, 7, 9, 11 }),                 // Lydian
        raindropScaleMask ({ 0, 2, 4, 5, 7, 9, 10 }),                 // Mixolydian
        raindropScaleMask ({ 0, 2, 3, 5, 7, 8, 11 }),                 // Harmonic Min
        raindropScaleMask ({ 0, 2, 3, 5, 7, 9, 11 }),                 // Melodic Min
        raindropScaleMask ({ 0, 3, 5, 7, 10 }),                       // Penta Minor
        raindropScaleMask ({ 0, 3, 5, 6, 7, 10 }),                    // Blues
        raindropScaleMask ({ 0, 2, 4, 6, 8, 10 }),                    // Whole Tone
        raindropScaleMask ({ 0, 1, 3, 4, 6, 7, 9, 10 }),              // Dim HW
        raindropScaleMask ({ 0, 2, 3, 5, 6, 8, 9, 11 }),              // Dim WH
        raindropScaleMask ({ 0, 1, 3, 5, 6, 8, 10 }),                 // Locrian
    };

    static constexpr std::array<int, 12> consonanceClasses { 5, 1, 2, 3, 3, 3, 1, 4, 1, 2, 2, 2 };
};
