/*
 * Returns one of twelve fixed weights, chosen by interval.
 */
#include "render/RaindropScales.h"

namespace
{
    constexpr std::array<float, 12> keyProfileWeights { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                        2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
}

float RaindropScales::keyProfileWeight (int interval) noexcept
{
    // The index is used as given, so interval must be within 0..11.
    return keyProfileWeights[(size_t) interval];
}
