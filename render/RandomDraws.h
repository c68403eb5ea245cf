#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

/** The draws of a juce::Random inlined for a stage's per-sample loop: the same sequence, number
    for number (the framework's 48-bit linear congruential step and its float), from the
    generator's seed, which is handed back when the draws go out of scope. Hold one only while
    nothing else draws from the same generator. */
class RandomDraws
{
public:
    explicit RandomDraws (juce::Random& generator) noexcept
        : source (generator), seed ((std::uint64_t) generator.getSeed())
    {
    }

    ~RandomDraws() { source.setSeed ((juce::int64) seed); }

    RandomDraws (const RandomDraws&) = delete;
    RandomDraws& operator= (const RandomDraws&) = delete;

    int nextInt() noexcept
    {
        seed = (seed * multiplier + increment) & seedMask;
        return (int) (seed >> 16);
    }

    /** In [0, 1), as juce::Random::nextFloat gives it. */
    float nextFloat() noexcept
    {
        const float result = (float) (std::uint32_t) nextInt() * (1.0f / 4294967296.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

private:
    static constexpr std::uint64_t multiplier = 0x5deece66dULL, increment = 11, seedMask = 0xffffffffffffULL;

    juce::Random& source;
    std::uint64_t seed;
};
