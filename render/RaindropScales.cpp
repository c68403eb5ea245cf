#include "render/RaindropScales.h"

#include <algorithm>
#include <array>

namespace
{
    struct ScaleRow
    {
        std::array<int, 12> degrees;
        int count;
    };

    constexpr std::array<ScaleRow, RaindropScales::count> scaleTable { {
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 12 }, // Chromatic
        { { 0, 2, 4, 5, 7, 9, 11 }, 7 },                  // Major
        { { 0, 2, 3, 5, 7, 8, 10 }, 7 },                  // Natural Minor
        { { 0, 2, 4, 7, 9 }, 5 },                         // Penta Major
        { { 0, 2, 3, 5, 7, 9, 10 }, 7 },                  // Dorian
        { { 0, 1, 3, 5, 7, 8, 10 }, 7 },                  // Phrygian
        { { 0, 2, 4, 6, 7, 9, 11 }, 7 },                  // Lydian
        { { 0, 2, 4, 5, 7, 9, 10 }, 7 },                  // Mixolydian
        { { 0, 2, 3, 5, 7, 8, 11 }, 7 },                  // Harmonic Min
        { { 0, 2, 3, 5, 7, 9, 11 }, 7 },                  // Melodic Min
        { { 0, 3, 5, 7, 10 }, 5 },                        // Penta Minor
        { { 0, 3, 5, 6, 7, 10 }, 6 },                     // Blues
        { { 0, 2, 4, 6, 8, 10 }, 6 },                     // Whole Tone
        { { 0, 1, 3, 4, 6, 7, 9, 10 }, 8 },               // Dim HW
        { { 0, 2, 3, 5, 6, 8, 9, 11 }, 8 },               // Dim WH
        { { 0, 1, 3, 5, 6, 8, 10 }, 7 },                  // Locrian
    } };

    constexpr std::array<int, 12> consonanceClassTable { 5, 1, 2, 3, 3, 3, 1, 4, 1, 2, 2, 2 };

    constexpr std::array<float, 12> keyProfileWeights { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                        2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
}

bool RaindropScales::contains (int scale, int interval) noexcept
{
    const auto& row = scaleTable[(size_t) std::clamp (scale, 0, count - 1)];
    const auto end = row.degrees.begin() + row.count;
    return scale == 0 || std::find (row.degrees.begin(), end, interval) != end;
}

int RaindropScales::consonanceClass (int interval) noexcept
{
    return consonanceClassTable[(size_t) interval];
}

float RaindropScales::keyProfileWeight (int interval) noexcept
{
    return keyProfileWeights[(size_t) interval];
}
