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

    // An entity reference, from its '&', up to the next ';' (or the next '&', which is checked in
    // its turn): it must not reach over any character that ends a tag, a value or text.
    bool isPlainReference (Pointer p)
    {
        for (++p;; ++p)
        {
            const auto c = *p;

            if (c == 0 || c == ';' || c == '&')
                return true;

            if (c == '<' || c == '>' || c == '"' || c == '\'')
                return false;
        }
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
        int references = 0;
        bool rootStarted = false;

        // The reference at p: plain, and not one too many.
        bool isAcceptedReference()
        {
            return ++references <= XmlGuard::maxReferences && isPlainReference (p);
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

                for (++p;; ++p)
                {
                    const auto v = *p;

                    if (v == 0)
                        return Step::end;

                    if (v == quote)
                        break;

                    if (v == '&' && ! isAcceptedReference())
                        return Step::refused;
                }

                ++p;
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

                if (c == '&' && ! isAcceptedReference())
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
