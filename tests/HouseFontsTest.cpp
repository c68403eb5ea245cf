/*
 * Tests the lookup of embedded resources by name and the fonts built from their bytes. The lookup
 * tests call getNamedResource directly and watch both the pointer and the size it writes. The font
 * tests follow bytes to typeface to font: what looksLikeFontData refuses, makeEmbeddedTypeface
 * must turn into null, and a null typeface must still end in a usable font. The last test measures
 * letter-spaced text.
 */
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

TEST (ResourceLookup, FindsResourcesByNameAndNothingElse)
{
    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource ("IBMPlexSansRegular_ttf", size), BinaryData::IBMPlexSansRegular_ttf);
    EXPECT_EQ (size, BinaryData::IBMPlexSansRegular_ttfSize);

    // The cast gives the null pointer the type of the literals; a bare nullptr would leave the
    // list without a single element type.
    for (const char* name : { "sigiljouset_png", "", static_cast<const char*> (nullptr) })
    {
        // Set back to -1 each time, so that a size of 0 can only have been written by the lookup.
        size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << (name != nullptr ? name : "null");
        EXPECT_EQ (size, 0);
    }
}

TEST (ResourceLookup, SelectsByHashAloneSoAnotherNameWithTheSameHashFindsTheResource)
{
    // "tf" and "uG" add the same to the ×31 hash: 116 × 31 + 102 = 117 × 31 + 71.
    int size = 0;
    // Only the last two characters differ, so after an equal prefix the whole hashes are equal
    // too.
    EXPECT_EQ (BinaryData::getNamedResource ("IBMPlexSansRegular_tuG", size), BinaryData::IBMPlexSansRegular_ttf);
    EXPECT_EQ (size, BinaryData::IBMPlexSansRegular_ttfSize);
}

TEST (HouseFonts, EachFunctionMakesItsTypefaceOnce)
{
    const auto a = houseFont (12.5f), b = houseFont (12.5f);
    // Checked first, since two null typefaces would also compare equal below.
    ASSERT_NE (a.getTypefacePtr(), nullptr);
    EXPECT_EQ (a.getTypefacePtr().get(), b.getTypefacePtr().get());
    EXPECT_EQ (a.getTypefaceName(), "IBM Plex Sans");
    EXPECT_NEAR (a.getHeightInPoints(), 12.5f, 0.01f);

    EXPECT_NEAR (serifRegularFont().getHeightInPoints(), 22.0f, 0.01f);
    EXPECT_EQ (serifRegularFont().getTypefaceName(), "Cormorant Garamond");
    EXPECT_NE (serifBoldFont (30.0f).getTypefacePtr().get(), serifRegularFont().getTypefacePtr().get());
}

TEST (HouseFonts, BytesThatAreNotAFontGiveNoTypefaceAndTheFallbackFont)
{
    const auto* plex = reinterpret_cast<const juce::uint8*> (BinaryData::IBMPlexSansRegular_ttf);
    std::vector<juce::uint8> garbage (1000);
    // A fixed seed gives the same garbage in every run.
    juce::Random random (7);
    for (auto& b : garbage)
        b = static_cast<juce::uint8> (random.nextInt (256));
    const juce::uint8 trueTagOnly[] = { 't', 'r', 'u', 'e', 0, 0, 0, 0, 0, 0, 0, 0 };
    const juce::uint8 zeros[12] = {};

    struct Case
    {
        const char* what;
        const void* data;
        size_t size;
    };
    // An sfnt header takes 12 bytes: 11 is one too few, and the two 12-byte arrays are just long
    // enough to be read but announce no tables.
    const Case cases[] = {
        { "null", nullptr, 100 },
        { "too short", plex, 11 },
        { "zeros", zeros, sizeof (zeros) },
        { "sfnt tag without tables", trueTagOnly, sizeof (trueTagOnly) },
        { "random bytes", garbage.data(), garbage.size() },
        { "font cut short before its name table", plex, 4096 },
    };
    for (const auto& c : cases)
    {
        EXPECT_FALSE (looksLikeFontData (c.data, c.size)) << c.what;
        EXPECT_EQ (makeEmbeddedTypeface (c.data, c.size), nullptr) << c.what;
    }
    // The whole file passes, so the refusals above do not come from a check that refuses
    // everything.
    EXPECT_TRUE (looksLikeFontData (plex, size_t (BinaryData::IBMPlexSansRegular_ttfSize)));

    TollvaneLookAndFeel look (garbage.data(), garbage.size());
    EXPECT_EQ (look.typeface, nullptr);
    EXPECT_FLOAT_EQ (look.getBaseFont().getHeight(), 8.0f);
    EXPECT_NEAR (fontFromTypeface (nullptr, 12.0f).getHeightInPoints(), 12.0f, 0.01f);
}

// A spaced text's ink is its plain width plus the spacing between its characters; JUCE 7's own
// width of the spaced font also counts the spacing after the last one.
TEST (HouseFonts, LetterSpacedWidthCountsTheGapsBetweenCharactersOnly)
{
    const auto plain = houseFont (11.0f);
    const auto spaced = plain.withExtraKerningFactor (houseLetterSpacing);
    // JUCE's extra kerning is a fraction of the font height, hence the product.
    const auto gap = houseLetterSpacing * plain.getHeight();

    // Four characters have three gaps, added after the plain width is rounded up.
    EXPECT_FLOAT_EQ (letterSpacedWidth (spaced, "keys"), std::ceil (plain.getStringWidthFloat ("keys")) + 3.0f * gap);
    // The unspaced font gives the same width, so the spacing does not depend on the kerning of the
    // font passed in.
    EXPECT_FLOAT_EQ (letterSpacedWidth (plain, "keys"), letterSpacedWidth (spaced, "keys"));
    EXPECT_FLOAT_EQ (letterSpacedWidth (spaced, "k"), std::ceil (plain.getStringWidthFloat ("k")));
    EXPECT_FLOAT_EQ (letterSpacedWidth (spaced, ""), 0.0f);
    // Characters, not bytes: "·" is one character of two UTF-8 bytes.
    EXPECT_FLOAT_EQ (letterSpacedWidth (spaced, juce::String::fromUTF8 ("a\xc2\xb7"
                                                                        "b")),
                     std::ceil (plain.getStringWidthFloat (juce::String::fromUTF8 ("a\xc2\xb7"
                                                                                   "b")))
                         + 2.0f * gap);
}
