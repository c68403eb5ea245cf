#pragma once

#include <juce_core/juce_core.h>

#include <random>

/** Texts of any Unicode for the tests that write what the instrument keeps and read it back: from
    a seeded generator, so that every run draws the same cases. Characters come from every plane
    (never a surrogate, which UTF-8 cannot hold, nor the zero that ends a text), with the
    characters markup treats apart (quotes, '&', '<', '>') and controls drawn often. */
namespace UnicodeTexts
{
    inline juce::juce_wchar anyCharacter (std::mt19937& random)
    {
        static const char markup[] = "\"'&<>;#=/ \t";
        constexpr juce::juce_wchar lastCodePoint = 0x10ffff, planeSize = 0x10000;
        constexpr juce::juce_wchar surrogatesStart = 0xd800, surrogatesEnd = 0xdfff;

        switch (std::uniform_int_distribution<int> (0, 9) (random))
        {
            case 0:
            case 1:
            case 2: return (juce::juce_wchar) markup[std::uniform_int_distribution<size_t> (0, sizeof (markup) - 2) (random)];
            case 3:
            case 4: return std::uniform_int_distribution<juce::juce_wchar> (0x20, 0x7e) (random);
            case 5: return std::uniform_int_distribution<juce::juce_wchar> (1, 0x9f) (random); // controls among them
            default:
            {
                const auto plane = std::uniform_int_distribution<juce::juce_wchar> (0, lastCodePoint / planeSize) (random);
                const auto c = plane * planeSize + std::uniform_int_distribution<juce::juce_wchar> (0, planeSize - 1) (random);
                return c == 0 || (c >= surrogatesStart && c <= surrogatesEnd) ? (juce::juce_wchar) '&' : c;
            }
        }
    }

    inline juce::String textOf (std::u32string characters)
    {
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (characters.c_str())));
    }

    /** Up to maxLength characters (code points); also, now and then, exactly maxLength. */
    inline juce::String anyText (std::mt19937& random, int maxLength)
    {
        const bool longest = std::uniform_int_distribution<int> (0, 3) (random) == 0;
        const int length = longest ? maxLength : std::uniform_int_distribution<int> (0, maxLength) (random);
        std::u32string text;

        for (int i = 0; i < length; ++i)
            text += (char32_t) anyCharacter (random);

        return textOf (text);
    }

    /** An absolute path of at most maxBytes bytes of UTF-8 (at least 3), in parts that each name a
        file (no "/", none empty, none of dots only: each starts with "p"), so that juce::File keeps
        it as it is. */
    inline juce::String anyPath (std::mt19937& random, size_t maxBytes)
    {
        const bool longest = std::uniform_int_distribution<int> (0, 3) (random) == 0;
        const auto limit = longest ? maxBytes : std::uniform_int_distribution<size_t> (3, maxBytes) (random);
        std::u32string path = U"/p";
        size_t bytes = 2;

        for (;;)
        {
            auto c = anyCharacter (random);

            if (path.back() == U'/')
                c = 'p';
            else if (c == '/' || std::uniform_int_distribution<int> (0, 15) (random) == 0)
                c = '/';

            const auto size = juce::CharPointer_UTF8::getBytesRequiredFor (c);

            // Room is kept for a last "p", so that the path never ends in "/".
            if (bytes + size + 1 > limit)
                return textOf (path.back() == U'/' ? path + U"p" : path);

            path += (char32_t) c;
            bytes += size;
        }
    }
}
