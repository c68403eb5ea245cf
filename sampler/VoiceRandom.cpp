/*
 * Each draw advances one 48-bit state; the float draw scales the same 32 bits below one.
 */
#include "sampler/VoiceRandom.h"

uint32_t VoiceRandom::nextBits() noexcept
{
    state = (state * multiplier + increment) & mask;
    return (uint32_t) (state >> 16);
}

float VoiceRandom::nextFloat() noexcept
{
    const double u = (double) nextBits() * (1.0 / 4294967296.0);
    return (float) (u < 0.9999999 ? u : 0.9999999);
}
