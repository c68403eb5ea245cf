#include "render/RadixFourTransform.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

// Bit for bit the library's own transform engine, forwards and back, at every size the engine
// splits into radix-4 steps (4 up to 4096 points), from a separate output and in place.
TEST (RadixFourTransform, RoundsAsTheLibrarysEngine)
{
    std::mt19937 generator (11);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);

    for (const int order : { 2, 4, 6, 8, 10, 12 })
    {
        const auto size = (size_t) (1 << order);
        RadixFourTransform transform (order);
        juce::dsp::FFT library (order);
        ASSERT_EQ (transform.getSize(), (int) size);

        std::vector<std::complex<float>> input (size), expected (size), got (size);

        for (auto& x : input)
            x = { value (generator), value (generator) };

        input[1] = { 0.0f, -0.0f }; // zeros keep their signs

        for (const bool inverse : { false, true })
        {
            library.perform (input.data(), expected.data(), inverse);
            transform.perform (input.data(), got.data(), inverse);
            EXPECT_EQ (std::memcmp (got.data(), expected.data(), size * sizeof (got[0])), 0) << order << " " << inverse;

            auto inPlace = input;
            transform.perform (inPlace.data(), inPlace.data(), inverse);
            EXPECT_EQ (std::memcmp (inPlace.data(), expected.data(), size * sizeof (got[0])), 0) << order << " " << inverse;
        }
    }
}
