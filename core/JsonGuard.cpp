#include "core/JsonGuard.h"

#include <algorithm>
#include <cstring>
#include <limits>

bool JsonGuard::isSafeToParse (const juce::String& text, int depthLimit)
{
    // The parser steps over a multi-byte character by its lead byte alone: text that is not valid
    // UTF-8 could walk it past the end. Every structural character is ASCII, so the scan reads
    // bytes: a byte of a multi-byte character is never one of them.
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);

    if (size > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return false;

    int depth = 0;

    for (const auto* p = bytes; *p != 0; ++p)
    {
        switch (*p)
        {
            case '[':
            case '{':
                if (++depth > depthLimit)
                    return false;
                break;

            case ']':
            case '}':
                depth = std::max (0, depth - 1);
                break;

            case '"':
            case '\'':
            {
                // A string ends at its own quote; a backslash takes the next character with it (a
                // \u escape's four hex digits are read as plain characters: none can end the string).
                const auto quote = *p;

                for (++p; *p != quote; ++p)
                {
                    if (*p == 0)
                        return true;

                    if (*p == '\\' && *++p == 0)
                        return true;
                }

                break;
            }

            default: break;
        }
    }

    return true;
}

juce::var JsonGuard::parse (const juce::String& text)
{
    return isSafeToParse (text) ? juce::JSON::parse (text) : juce::var();
}
