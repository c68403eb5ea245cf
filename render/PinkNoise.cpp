/*
 * reset fills the rows and next renews one per call, both keeping sum equal to the rows' total.
 */
#include "render/PinkNoise.h"

#include <algorithm>

namespace
{
    float bipolar (juce::Random& random) noexcept { return 2.0f * random.nextFloat() - 1.0f; }
}

void PinkNoise::reset (juce::Random& random) noexcept
{
    sum = 0.0f;

    for (auto& row : rows)
    {
        row = bipolar (random);
        sum += row;
    }

    counter = 0;
}

float PinkNoise::next (juce::Random& random) noexcept
{
    const std::uint32_t step = ++counter;
    int row = 0;

    // Step 12, binary 1100, picks row 2; the last row takes steps with seven or more trailing
    // zeros.
    for (std::uint32_t bits = step; row < numRows - 1 && (bits & 1u) == 0; bits >>= 1)
        ++row;

    const float value = bipolar (random);
    sum += value - rows[(size_t) row];
    rows[(size_t) row] = value;
    return sum;
}
