#pragma once

#include <array>
#include <cstddef>

/** Windowed-sinc taps for reading a ring between samples: 1024 fractional phases of 8 taps each.
    Tap j of phase p sits (p + 3 - j) samples from the read position, so the taps cover the
    samples i - 3 .. i + 4 around a position i + p. */
class InterpolationTable
{
public:
    static constexpr int numPhases = 1024;
    static constexpr int numTaps = 8;

    /** Tap weights of the window, from the outermost to the centre and back. */
    static constexpr std::array<float, numTaps> tapWeights { 0.014628775f, 0.17208974f, 0.55477321f, 0.93850833f,
                                                             0.93850833f, 0.55477297f, 0.17208967f, 0.01462875f };

    InterpolationTable() noexcept { fill(); }

    void fill() noexcept;

    /** The eight taps of a phase 0..numPhases - 1. */
    const float* taps (int phase) const noexcept { return values[(size_t) phase].data(); }

private:
    std::array<std::array<float, numTaps>, numPhases> values {};
};
