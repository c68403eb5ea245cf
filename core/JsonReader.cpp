#include "core/JsonReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using Json = nlohmann::json;

    /** Builds the var from what nlohmann's parser (which keeps its own stack) reports, one value at
        a time: the objects and arrays still open wait on a stack here, each with the name its next
        value goes under. */
    class VarBuilder : public nlohmann::json_sax<Json>
    {
    public:
        juce::var result;
        juce::String error;

        bool null() override { return add (juce::var()); }
        bool boolean (bool value) override { return add (value); }
        bool number_float (number_float_t value, const string_t&) override { return add (value); }

        // The parser reports a negative integer here and a non-negative one as unsigned.
        bool number_integer (number_integer_t value) override
        {
            return add (integer (value < 0, 0 - (std::uint64_t) value));
        }

        bool number_unsigned (number_unsigned_t value) override
        {
            return add (integer (false, value));
        }

        bool string (string_t& value) override
        {
            const auto text = textOf (value);
            return text.has_value() && add (*text);
        }

        bool binary (binary_t&) override { return fail ("binary data"); }

        bool start_object (std::size_t) override { return open (new juce::DynamicObject()); }
        bool start_array (std::size_t) override { return open (juce::Array<juce::var>()); }
        bool end_object() override { return close(); }
        bool end_array() override { return close(); }

        bool key (string_t& name) override
        {
            const auto text = textOf (name);

            if (! text.has_value() || text->isEmpty())
                return fail ("a property name that is empty or holds a null character");

            levels.back().name = *text;
            return true;
        }

        // The parser's own message quotes the input, which need not be text: only where it stopped.
        bool parse_error (std::size_t position, const std::string&, const nlohmann::detail::exception&) override
        {
            return fail ("not JSON (at byte " + juce::String ((juce::int64) position) + ")");
        }

    private:
        struct Level
        {
            juce::var container;
            juce::Identifier name; // where an object's next value goes
        };

        std::vector<Level> levels;

        bool fail (const juce::String& message)
        {
            if (error.isEmpty())
                error = message;

            return false;
        }

        // As juce::JSON reads them: an int while the magnitude fits 31 bits, an int64 beyond. Past
        // an int64, where JUCE's parser overflows, the value is kept as a double.
        static juce::var integer (bool negative, std::uint64_t magnitude)
        {
            constexpr std::uint64_t intMagnitudes = std::uint64_t (1) << 31;
            constexpr auto int64Max = (std::uint64_t) std::numeric_limits<juce::int64>::max();

            if (magnitude < intMagnitudes)
                return negative ? -(int) magnitude : (int) magnitude;

            if (negative)
                return (juce::int64) (0 - magnitude); // down to the int64's least, whose magnitude is int64Max + 1

            if (magnitude <= int64Max)
                return (juce::int64) magnitude;

            return (double) magnitude;
        }

        // JUCE's parser ends a string at a null character (an escaped one is an error there).
        std::optional<juce::String> textOf (const string_t& bytes)
        {
            if (bytes.find ('\0') != string_t::npos || bytes.size() > (size_t) std::numeric_limits<int>::max())
            {
                fail ("a string holding a null character");
                return std::nullopt;
            }

            return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        }

        bool open (juce::var container)
        {
            if ((int) levels.size() >= JsonReader::maxDepth)
                return fail ("nested deeper than " + juce::String (JsonReader::maxDepth) + " levels");

            levels.push_back ({ std::move (container), {} });
            return true;
        }

        bool close()
        {
            auto done = std::move (levels.back().container);
            levels.pop_back();

            if (levels.empty())
            {
                result = std::move (done);
                return true;
            }

            return add (std::move (done));
        }

        bool add (juce::var value)
        {
            if (levels.empty())
                return fail ("a top level that is neither an object nor an array");

            auto& level = levels.back();

            if (auto* array = level.container.getArray())
                array->add (std::move (value));
            else
                level.container.getDynamicObject()->setProperty (level.name, std::move (value));

            return true;
        }
    };

    /** The text with JUCE's writer's \a escape (which JSON does not have) spelt as \u0007. Every
        other byte stays: only a backslash inside a string starts an escape. */
    std::string withStandardEscapes (const char* text, size_t size)
    {
        std::string out;
        out.reserve (size);
        bool inString = false;

        for (size_t i = 0; i < size; ++i)
        {
            const auto c = text[i];

            if (inString && c == '\\' && i + 1 < size)
            {
                const auto escaped = text[++i];
                out += escaped == 'a' ? std::string ("\\u0007") : std::string ({ c, escaped });
                continue;
            }

            if (c == '"')
                inString = ! inString;

            out += c;
        }

        return out;
    }
}

juce::Result JsonReader::read (const juce::String& text, juce::var& result)
{
    result = juce::var();
    const auto* bytes = text.toRawUTF8();
    const auto size = std::strlen (bytes);

    // As juce::JSON::parse: a text of nothing but white space is nothing, and no error.
    if (std::all_of (bytes, bytes + size, [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
        return juce::Result::ok();

    VarBuilder builder;
    // The parser reports every error to the builder (it throws only when it builds its own values).
    const auto standard = std::strstr (bytes, "\\a") != nullptr ? withStandardEscapes (bytes, size) : std::string();
    const auto* first = standard.empty() ? bytes : standard.data();
    const bool ok = Json::sax_parse (first, first + (standard.empty() ? size : standard.size()), &builder);

    if (! ok)
        return juce::Result::fail (builder.error.isNotEmpty() ? builder.error : juce::String ("not JSON"));

    result = std::move (builder.result);
    return juce::Result::ok();
}

juce::var JsonReader::parse (const juce::String& text)
{
    juce::var result;
    read (text, result);
    return result;
}
