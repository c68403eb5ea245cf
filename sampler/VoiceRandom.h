#pragma once

#include <cstdint>

/** The voices' 48-bit linear congruential generator (multiplier 0x5DEECE66D, increment 11).
    Each voice keeps a few independent instances; only their distinctness between voices
    matters, so they are seeded from a per-voice 64-bit value. */
class VoiceRandom
{
public:
    static constexpr uint64_t multiplier = 0x5DEECE66Dull;
    static constexpr uint64_t increment = 11;
    static constexpr uint64_t mask = (1ull << 48) - 1;

    VoiceRandom() = default;
    explicit VoiceRandom (uint64_t seed) noexcept : state (seed) {}

    /** Sets the raw state; the next step reduces it to 48 bits. */
    void seed (uint64_t newSeed) noexcept { state = newSeed; }

    /** Steps the generator and returns the top 32 bits of the new 48-bit state. */
    uint32_t nextBits() noexcept;

    /** Steps the generator and returns u in [0, 0.9999999]. */
    float nextFloat() noexcept;

    uint64_t getState() const noexcept { return state; }

private:
    uint64_t state = 0;
};
