#pragma once

#include <array>
#include <cstddef>

/** One cycle of a sine in 2048 steps: entry i = sin(2 pi i / 2048). Read by the pad's diffusion
    lines and its shimmer vibrato with a phase in 0..1 scaled by `size` and masked. */
class SineTable
{
public:
    static constexpr int size = 2048;
    static constexpr int mask = size - 1;

    SineTable() noexcept { fill(); }

    void fill() noexcept;

    /** The entry for a phase in cycles; the integer part of phase * size, wrapped. */
    float atPhase (float phase) const noexcept { return values[(size_t) ((int) (phase * (float) size) & mask)]; }

    float operator[] (int index) const noexcept { return values[(size_t) (index & mask)]; }

private:
    std::array<float, size> values {};
};
