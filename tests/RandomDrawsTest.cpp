#include "render/RandomDraws.h"

#include <gtest/gtest.h>

TEST (RandomDraws, GiveTheGeneratorsSequenceAndHandItsSeedBack)
{
    // Seeds that start the float draws near both ends of [0, 1) and a negative one, drawn in a
    // mixed order of ints and floats; afterwards the generator continues where the draws stopped.
    for (const juce::int64 seed : { (juce::int64) 0, (juce::int64) 1, (juce::int64) -7, (juce::int64) 0x7fffffffffffLL,
                                    (juce::int64) 123456789 })
    {
        juce::Random reference (seed), generator (seed);

        {
            RandomDraws draws (generator);

            for (int i = 0; i < 5000; ++i)
            {
                if (i % 7 == 3)
                    ASSERT_EQ (draws.nextInt(), reference.nextInt()) << seed << " " << i;
                else
                    ASSERT_EQ (draws.nextFloat(), reference.nextFloat()) << seed << " " << i;
            }
        }

        EXPECT_EQ (generator.getSeed(), reference.getSeed()) << seed;
        EXPECT_EQ (generator.nextFloat(), reference.nextFloat()) << seed;
    }
}

TEST (RandomDraws, FloatsStayBelowOne)
{
    // The largest 32-bit draw rounds to 1 in single precision; the framework gives the float below.
    // Searching for a seed whose next step lands there is slow, so the state is set directly:
    // the step from the seed s gives (s * a + 11) mod 2^48, and the draw is its top 32 bits.
    constexpr juce::int64 multiplier = 0x5deece66dLL, modulus = 1LL << 48;
    constexpr juce::int64 target = 0xffffffff0000LL;

    // The inverse of the multiplier modulo 2^48 by Newton's iteration.
    juce::uint64 inverse = (juce::uint64) multiplier;

    for (int i = 0; i < 6; ++i)
        inverse *= 2 - (juce::uint64) multiplier * inverse;

    const auto seed = (juce::int64) (((juce::uint64) (target - 11) * inverse) & (juce::uint64) (modulus - 1));
    juce::Random reference (seed), generator (seed);
    RandomDraws draws (generator);
    const float drawn = draws.nextFloat();
    EXPECT_EQ (drawn, reference.nextFloat());
    EXPECT_LT (drawn, 1.0f);
}
