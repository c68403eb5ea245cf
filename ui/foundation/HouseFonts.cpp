/*
 * Checks font bytes held in memory before a typeface is made from them, and builds the fonts of
 * the interface from embedded data. Each embedded face goes through makeEmbeddedTypeface once and
 * is kept in a function's static, a null result included. fontFromTypeface turns that null into
 * the framework's default font, so callers get a usable font either way.
 */
#include "HouseFonts.h"

#include <BinaryData.h>

namespace
{
    // Checks no bounds: the caller must have proved that offset + count lies within the data, and
    // count may be at most 4.
    uint32_t readBigEndian (const unsigned char* bytes, size_t offset, size_t count)
    {
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = (value << 8) | bytes[offset + i];
        return value;
    }

    // A table or font tag: four characters read as a big-endian number.
    constexpr uint32_t tagOf (const char (&name)[5])
    {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char> (name[i]);
        return value;
    }

    constexpr uint32_t trueTypeVersion = 1u << 16; // 1.0 as a 16.16 fixed-point number

    bool isSfntTag (uint32_t tag)
    {
        return tag == trueTypeVersion || tag == tagOf ("true") || tag == tagOf ("OTTO");
    }

    // The family name (name id 1) of the font whose offset table starts at `start`.
    bool hasFamilyName (const unsigned char* bytes, size_t size, size_t start)
    {
        // The offset table takes 12 bytes, and the table records of 16 bytes each follow it, so
        // the third record begins at start + 44.
        if (start + 12 > size || ! isSfntTag (readBigEndian (bytes, start, 4)))
            return false;

        const auto numTables = readBigEndian (bytes, start + 4, 2);
        for (uint32_t i = 0; i < numTables; ++i)
        {
            const auto record = start + 12 + size_t (i) * 16;
            if (record + 16 > size)
                return false;
            if (readBigEndian (bytes, record, 4) != tagOf ("name"))
                continue;

            // Table offsets count from the beginning of the data, not from start, which matters
            // for a font inside a collection.
            const size_t table = readBigEndian (bytes, record + 8, 4);
            const size_t length = readBigEndian (bytes, record + 12, 4);
            // Testing table > size first keeps size - table from wrapping below zero. The name
            // table's own header needs 6 bytes.
            if (table > size || length > size - table || length < 6)
                return false;

            const auto count = readBigEndian (bytes, table + 2, 2);
            const size_t strings = table + readBigEndian (bytes, table + 4, 2);
            for (uint32_t n = 0; n < count; ++n)
            {
                // Name records are 12 bytes each after that header; the name id sits at byte 6,
                // the length at 8 and the string's offset at 10.
                const auto entry = table + 6 + size_t (n) * 12;
                if (entry + 12 > table + length)
                    return false;
                if (readBigEndian (bytes, entry + 6, 2) != 1)
                    continue;
                const size_t nameLength = readBigEndian (bytes, entry + 8, 2);
                const size_t nameOffset = strings + readBigEndian (bytes, entry + 10, 2);
                // An empty or out-of-range family name does not end the search, as a later record
                // may hold a usable one.
                if (nameLength > 0 && nameOffset <= size && nameLength <= size - nameOffset)
                    return true;
            }
            return false;
        }
        return false;
    }
}

bool looksLikeFontData (const void* data, size_t size)
{
    if (data == nullptr || size < 12)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);
    // A collection is judged by its first font alone. The font count is at byte 8 and the first
    // font's offset at byte 12, hence the 16 bytes.
    if (readBigEndian (bytes, 0, 4) == tagOf ("ttcf"))
        return size >= 16 && readBigEndian (bytes, 8, 4) > 0 && hasFamilyName (bytes, size, readBigEndian (bytes, 12, 4));

    return hasFamilyName (bytes, size, 0);
}

juce::Typeface::Ptr makeEmbeddedTypeface (const void* data, size_t size)
{
    if (! looksLikeFontData (data, size))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, size);
}

juce::Font fontFromTypeface (const juce::Typeface::Ptr& typeface, float pointHeight)
{
    if (typeface == nullptr)
        return juce::Font().withPointHeight (pointHeight);
    return juce::Font (typeface).withPointHeight (pointHeight);
}

juce::Font houseFont (float pointHeight)
{
    static const auto typeface = makeEmbeddedTypeface (BinaryData::IBMPlexSansRegular_ttf, size_t (BinaryData::IBMPlexSansRegular_ttfSize));
    return fontFromTypeface (typeface, pointHeight);
}

juce::Font serifBoldFont (float pointHeight)
{
    static const auto typeface = makeEmbeddedTypeface (BinaryData::CormorantGaramondBold_ttf, size_t (BinaryData::CormorantGaramondBold_ttfSize));
    return fontFromTypeface (typeface, pointHeight);
}

juce::Font serifRegularFont()
{
    static const auto typeface = makeEmbeddedTypeface (BinaryData::CormorantGaramondRegular_ttf, size_t (BinaryData::CormorantGaramondRegular_ttfSize));
    return fontFromTypeface (typeface, 22.0f);
}

float letterSpacedWidth (const juce::Font& font, const juce::String& text)
{
    // The font's own kerning is set to zero so that the spacing is not counted twice. A plain
    // width of 40.3 for 5 characters at height 20 gives 41 + 4 * 0.08 * 20 = 47.4.
    const auto plainWidth = std::ceil (font.withExtraKerningFactor (0.0f).getStringWidthFloat (text));
    // Keeps an empty text at 0 gaps instead of -1.
    const auto gaps = std::max (0, text.length() - 1);
    return plainWidth + static_cast<float> (gaps) * houseLetterSpacing * font.getHeight();
}
