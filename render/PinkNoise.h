#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/** Pink noise by the Voss-McCartney method with 8 rows: each step renews the row picked by the
    trailing zero bits of the step count and returns the sum of the rows (-8..8). The random
    source is the caller's, so a seeded caller replays the same noise. */
class PinkNoise
{
public:
    static constexpr int numRows = 8;

    /** Eight fresh rows, counter 0. */
    void reset (juce::Random& random) noexcept;

    float next (juce::Random& random) noexcept;

private:
    std::array<float, numRows> rows {};
    std::uint32_t counter = 0;
    float sum = 0.0f;
};
