#include "core/XmlGuard.h"

#include "core/SmallFileReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    using Pointer = juce::String::CharPointerType;

    bool isNameChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool startsWith (Pointer p, const char* prefix)
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
    }

    // Moves p past the next terminator; false (p unchanged) when there is none.
    bool skipPast (Pointer& p, const char* terminator)
    {
        const auto at = p.indexOf (juce::CharPointer_ASCII (terminator));

        if (at < 0)
            return false;

        p += at + (int) std::strlen (terminator);
        return true;
    }

    size_t bytesBetween (Pointer start, Pointer end)
    {
        return (size_t) (end.getAddress() - start.getAddress());
    }

    // An entity reference, from its '&', up to the next ';' (or the next '&', which is checked in
    // its turn): where it ends, or nothing when it reaches over a character that ends a tag, a
    // value or text.
    std::optional<Pointer> referenceEnd (Pointer p)
    {
        for (++p;; ++p)
        {
            const auto c = *p;

            if (c == 0 || c == ';' || c == '&')
                return p;

            if (c == '<' || c == '>' || c == '"' || c == '\'')
                return std::nullopt;
        }
    }

    bool isPlainReference (Pointer p)
    {
        return referenceEnd (p).has_value();
    }

    // A character number the parser reads whole up to its ';': up to 12 decimal or 8 hex digits.
    bool isWholeNumber (const juce::String& number)
    {
        const bool hex = number.startsWithIgnoreCase ("x");
        const auto digits = hex ? number.substring (1) : number;
        return digits.isNotEmpty() && digits.length() <= (hex ? 8 : 12)
               && digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789");
    }

    // The most bytes the reference from p to its end adds to a value: one for a named character,
    // a character of up to four bytes for a whole number; else (the parser gives up on it part way
    // and appends the rest as text, or keeps an unknown name) no more than its own text and one
    // character.
    size_t decodedBytesOf (Pointer p, Pointer end)
    {
        constexpr size_t largestCharacter = 4;
        const juce::String name (p + 1, end);
        const bool closed = *end == ';';

        if (closed && name.startsWithChar ('#') && isWholeNumber (name.substring (1)))
            return largestCharacter;

        for (const auto* known : { "amp", "quot", "apos", "lt", "gt" })
            if (closed && name.equalsIgnoreCase (known))
                return 1;

        return bytesBetween (p, end) + largestCharacter;
    }

    class Scan
    {
    public:
        Scan (const juce::String& text, int maxDepthToUse) : p (text.getCharPointer()), maxDepth (maxDepthToUse) {}

        bool isSafe()
        {
            for (;;)
            {
                switch (readContent())
                {
                    case Step::more: break;
                    case Step::end: return true;
                    case Step::refused: return false;
                }
            }
        }

    private:
        enum class Step
        {
            more,
            end,
            refused
        };

        Pointer p;
        const int maxDepth;
        int depth = 0;
        size_t copiedBytes = 0;
        bool rootStarted = false;

        // The bytes appended to the value being built: every append copies the value so far.
        bool append (size_t& valueBytes, size_t added)
        {
            copiedBytes += valueBytes + added;
            valueBytes += added;
            return copiedBytes <= XmlGuard::maxCopiedBytes;
        }

        // A quoted value, from just after its opening quote to just after its closing one. The
        // parser appends each run of plain text and each reference in turn.
        Step readValue (juce::juce_wchar quote)
        {
            size_t valueBytes = 0;
            auto run = p;

            for (;;)
            {
                const auto v = *p;

                if (v == 0)
                    return Step::end;

                if (v != quote && v != '&')
                {
                    ++p;
                    continue;
                }

                if (p != run && ! append (valueBytes, bytesBetween (run, p)))
                    return Step::refused;

                if (v == quote)
                {
                    ++p;
                    return Step::more;
                }

                const auto end = referenceEnd (p);

                if (! end.has_value() || ! append (valueBytes, decodedBytesOf (p, *end)))
                    return Step::refused;

                // On from its ';', or from the '&' or the end of the text that ends it first.
                p = *end;
                run = p;

                if (*p == ';')
                    run = ++p;
            }
        }

        // Whitespace, comments and processing instructions, which the parser skips between
        // elements and between attributes.
        Step skipSpace()
        {
            for (;;)
            {
                p.incrementToEndOfWhitespace();

                if (p.isEmpty())
                    return Step::end;

                if (startsWith (p, "<!--"))
                {
                    p += 4;

                    if (! skipPast (p, "-->"))
                        return Step::end;
                }
                else if (startsWith (p, "<?"))
                {
                    if (rootStarted)
                        return Step::refused;

                    p += 2;

                    if (! skipPast (p, "?>"))
                        return Step::end;
                }
                else
                {
                    return Step::more;
                }
            }
        }

        // One item between elements: an end tag, a CDATA section, an element's start tag or text.
        Step readContent()
        {
            if (const auto step = skipSpace(); step != Step::more)
                return step;

            if (*p != '<')
                return readText();

            if (p[1] == '/')
            {
                // The parser ends the element at the next '>', whatever comes before it.
                const auto close = p.indexOf ((juce::juce_wchar) '>');

                if (close < 0)
                    return Step::end;

                p += close + 1;
                depth = std::max (0, depth - 1);
                return Step::more;
            }

            if (startsWith (p, "<![CDATA["))
            {
                p += 9;
                return skipPast (p, "]]>") ? Step::more : Step::end;
            }

            if (p[1] == '!')
                return Step::refused;

            ++p;
            rootStarted = true;
            return readStartTag();
        }

        // From just after an element's '<'. Wherever the parser gives up on the element, it goes
        // on reading its parent's content from the same place: so does this.
        Step readStartTag()
        {
            if (! isNameChar (*p))
                if (const auto step = skipSpace(); step != Step::more)
                    return step;

            if (! skipName())
                return Step::refused;

            for (;;)
            {
                if (const auto step = skipSpace(); step != Step::more)
                    return step;

                const auto c = *p;

                if (c == '/' && p[1] == '>')
                {
                    p += 2;
                    return Step::more;
                }

                if (c == '>')
                {
                    ++p;
                    return ++depth > maxDepth ? Step::refused : Step::more;
                }

                if (! isNameChar (c))
                    return Step::more;

                if (! skipName())
                    return Step::refused;

                if (const auto step = skipSpace(); step != Step::more)
                    return step;

                if (p.getAndAdvance() != '=')
                    return Step::more;

                if (const auto step = skipSpace(); step != Step::more)
                    return step;

                const auto quote = *p;

                if (quote != '"' && quote != '\'')
                    return Step::more;

                ++p;

                if (const auto step = readValue (quote); step != Step::more)
                    return step;
            }
        }

        // Moves past the name at p (which may be empty). False for a name the parser reads but
        // XML does not allow (one that starts with a digit, '-' or '.'): the parser would build its
        // element or attribute regardless, and a name the instrument never writes is refused.
        bool skipName()
        {
            const auto start = p;

            while (isNameChar (*p))
                ++p;

            return p == start || juce::XmlElement::isValidXmlName (juce::String (start, p));
        }

        // Text up to the next markup; comments inside it are skipped whole.
        Step readText()
        {
            for (;;)
            {
                const auto c = *p;

                if (c == 0)
                    return Step::end;

                if (c == '<')
                {
                    if (! startsWith (p, "<!--"))
                        return Step::more;

                    p += 4;

                    if (! skipPast (p, "-->"))
                        return Step::end;

                    continue;
                }

                if (c == '&' && ! isPlainReference (p))
                    return Step::refused;

                ++p;
            }
        }
    };
}

std::optional<juce::String> XmlGuard::readText (const juce::File& file)
{
    const auto bytes = SmallFileReader::read (file, maxFileBytes);

    if (! bytes.has_value())
        return std::nullopt;

    const auto* data = reinterpret_cast<const juce::uint8*> (bytes->data());
    const auto size = bytes->size();
    const bool utf16 = size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff));

    if (! utf16 && ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return std::nullopt;

    return juce::String::createStringFromData (data, (int) size);
}

bool XmlGuard::isSafeToParse (const juce::String& text, int maxDepth)
{
    // The parser (and the scan) step over a multi-byte character by its lead byte alone: text that
    // is not valid UTF-8 (a file in another encoding) would walk them past its end.
    const auto* bytes = text.toRawUTF8();

    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) std::min (std::strlen (bytes), (size_t) std::numeric_limits<int>::max())))
        return false;

    return Scan (text, maxDepth).isSafe();
}
