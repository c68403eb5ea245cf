#include "core/ScalaReader.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace
{
    bool isBlank (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\0';
    }

    std::string_view trimmed (std::string_view text) noexcept
    {
        while (! text.empty() && isBlank (text.front()))
            text.remove_prefix (1);

        while (! text.empty() && isBlank (text.back()))
            text.remove_suffix (1);

        return text;
    }

    /** The lines of a Scala file that carry data, split at LF, CR LF or CR and trimmed, comments
        ("!" lines) left out: the first of them is the description, even when it is blank; of the
        rest, the empty lines are left out too. */
    struct DataLines
    {
        bool hasDescription = false;
        std::string_view description;
        std::vector<std::string_view> rest; // the count line, then the pitch lines
    };

    DataLines dataLines (std::string_view text)
    {
        if (text.substr (0, 3) == "\xef\xbb\xbf")
            text.remove_prefix (3);

        DataLines lines;

        while (! text.empty())
        {
            const auto end = text.find_first_of ("\r\n");
            const auto line = trimmed (text.substr (0, end));

            if (line.empty() || line.front() != '!')
            {
                if (! lines.hasDescription)
                {
                    lines.hasDescription = true;
                    lines.description = line;
                }
                else if (! line.empty())
                {
                    lines.rest.push_back (line);
                }
            }

            if (end == std::string_view::npos)
                break;

            // CR LF is one line break: the empty text between the two is no line (and no description).
            const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
            text.remove_prefix (end + (crLf ? 2 : 1));
        }

        return lines;
    }

    /** A pitch line's first white-space-separated word: what follows it (a comment, often with
        "/" or "." of its own) is not part of the pitch. */
    std::string_view firstWord (std::string_view line) noexcept
    {
        size_t length = 0;

        while (length < line.size() && ! isBlank (line[length]))
            ++length;

        return line.substr (0, length);
    }

    /** The text's leading number: optional blanks and sign, digits, optionally a point and more
        digits. 0 when there are no digits. With `allowFraction` false only the integer part is
        taken. `outOfRange` is set when the digits do not fit. */
    double leadingNumber (std::string_view text, bool allowFraction, bool* outOfRange = nullptr)
    {
        while (! text.empty() && isBlank (text.front()))
            text.remove_prefix (1);

        bool negative = false;

        if (! text.empty() && (text.front() == '+' || text.front() == '-'))
        {
            negative = text.front() == '-';
            text.remove_prefix (1);
        }

        size_t length = 0, digits = 0;

        while (length < text.size() && juce::CharacterFunctions::isDigit (text[length]))
            ++length, ++digits;

        if (allowFraction && length < text.size() && text[length] == '.')
        {
            ++length;

            while (length < text.size() && juce::CharacterFunctions::isDigit (text[length]))
                ++length, ++digits;
        }

        if (digits == 0)
            return 0.0;

        double value = 0.0;
        const auto result = std::from_chars (text.data(), text.data() + length, value, std::chars_format::fixed);

        if (result.ec != std::errc())
        {
            if (outOfRange != nullptr)
                *outOfRange = true;

            return 0.0;
        }

        return negative ? -value : value;
    }

    /** One pitch line in cents, from its first word: a ratio "a/b", a value in cents (it holds a
        point), or a whole-number ratio. Anything unreadable gives 0. */
    double pitchLineCents (std::string_view line)
    {
        line = firstWord (line);

        if (const auto slash = line.find ('/'); slash != std::string_view::npos)
        {
            const auto numeratorText = line.substr (0, slash);
            const auto denominatorText = line.substr (slash + 1);

            if (denominatorText.find ('/') != std::string_view::npos)
                return 0.0;

            const double numerator = leadingNumber (numeratorText, true);
            const double denominator = leadingNumber (denominatorText, true);
            return numerator > 0.0 && denominator > 0.0 ? 1200.0 * std::log2 (numerator / denominator) : 0.0;
        }

        if (line.find ('.') != std::string_view::npos)
            return leadingNumber (line, true);

        const double ratio = leadingNumber (line, true);
        return ratio > 0.0 ? 1200.0 * std::log2 (ratio) : 0.0;
    }

    juce::String textOf (std::string_view bytes)
    {
        if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        // Not UTF-8: older Scala files are often Latin-1, whose bytes are the first 256 code points.
        std::string utf8;
        utf8.reserve (bytes.size() * 2);

        for (const auto c : bytes)
        {
            const auto byte = (unsigned char) c;

            if (byte < 0x80)
            {
                utf8 += (char) byte;
            }
            else
            {
                utf8 += (char) (0xc0 | (byte >> 6));
                utf8 += (char) (0x80 | (byte & 0x3f));
            }
        }

        return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    }
}

std::optional<ScalaReader::Scale> ScalaReader::parse (std::string_view text)
{
    const auto lines = dataLines (text);

    if (! lines.hasDescription || lines.rest.empty())
        return std::nullopt;

    bool countOutOfRange = false;
    const double count = leadingNumber (lines.rest[0], false, &countOutOfRange);

    if (countOutOfRange || count < 1.0 || count > 128.0)
        return std::nullopt;

    std::vector<float> values { 0.0f }; // the unison

    for (size_t i = 1; i < lines.rest.size() && values.size() <= (size_t) count; ++i)
        values.push_back ((float) pitchLineCents (lines.rest[i]));

    const auto steps = values.size() - 1;

    if (steps == 0)
        return std::nullopt;

    Scale scale;
    scale.description = textOf (lines.description);

    if (steps == 12)
    {
        // A twelve-note scale maps degree by degree; the twelfth line (the period) is unused.
        for (size_t k = 1; k < 12; ++k)
            scale.offsets[k] = values[k] - 100.0f * (float) k;
    }
    else
    {
        // Fold the degrees onto the nearest of twelve equal divisions of the period; the first
        // degree to reach a pitch class keeps it.
        float period = values.back();

        if (period < 1.0f)
            period = 1200.0f;

        const float stepCount = (float) steps;
        const float step = period / stepCount;
        std::array<bool, 12> taken {};

        for (const float value : values)
        {
            const float x = ((value / step) * 12.0f) / stepCount;
            const float nearest = std::nearbyint (x); // halves go to the even neighbour

            if (! std::isfinite (nearest))
                continue;

            auto pitchClass = (int) std::fmod (nearest, 12.0f);

            if (pitchClass < 0)
                pitchClass += 12;

            if (! taken[(size_t) pitchClass])
            {
                taken[(size_t) pitchClass] = true;
                scale.offsets[(size_t) pitchClass] = value - 100.0f * (float) pitchClass;
            }
        }
    }

    return scale;
}
