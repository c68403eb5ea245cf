#pragma once

#include "sampler/SamplerEngine.h"

#include <cstdint>

/** A checksum of everything a library load produced: every sound (its buffers bit for bit, lengths,
    stream descriptions without their folder, onsets, offsets, gains, key and velocity ranges) and
    every auxiliary set. Two loads of the same library that agree here built the same instrument;
    the tests and tools compare loads with it. */
class LoadChecksum
{
public:
    struct Parts
    {
        uint64_t sounds = 0, mechanical = 0, movement = 0, felt = 0, release = 0, total = 0;
    };

    static Parts of (const SamplerEngine::LoadResult& result);

    /** "total <hex> sounds <hex> mechanical <hex> movement <hex> felt <hex> release <hex>". */
    static juce::String describe (const Parts& parts);
};
