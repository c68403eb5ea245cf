#pragma once

#include <array>

/** The chance of each melodic step of the raindrops' lines after the step before it. Built on the
    first call and constant after it; any thread. */
class MelodyIntervals
{
public:
    static constexpr int steps = 49; // melodic steps -24..+24

    /** Row r: the chance of each next step -24..+24 after a previous step of r - 24. */
    using Table = std::array<std::array<float, steps>, steps>;
    static const Table& table();
};
