#include "core/JsonReader.h"

#include <gtest/gtest.h>

namespace
{
    juce::String times (const char* text, int count)
    {
        return juce::String::repeatedString (text, count);
    }

    juce::String nested (int levels)
    {
        return times ("[", levels) + times ("]", levels);
    }

    constexpr int farPastAnyStack = 100000;
}

// Texts nested far past the limit, and texts that led a depth count made without reading every
// token past it (JUCE's parser takes the character after a minus sign as a digit, whatever it is,
// so a quote there opens no string and a bracket closes no level): each overflowed the stack.
// None is read, none crashes, and the error says why.
TEST (JsonReader, RefusesTextsNestedBeyondTheLimit)
{
    const auto deep = times ("[", farPastAnyStack);

    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "100 000 open brackets", deep },
        { "65 000 nested objects", times ("{\"a\":", 65000) + "1" + times ("}", 65000) },
        { "one level past the limit", nested (JsonReader::maxDepth + 1) },
        { "a double quote after a minus sign", "[-\"," + deep },
        { "a single quote after a minus sign", "[-'," + deep },
        { "closing brackets after minus signs", times ("-],[", 1000) + deep },
        { "a closing brace after a minus sign", "[{\"a\":-}," + deep },
        { "closing brackets inside a string", "[\"" + times ("]", 100) + "\"," + nested (JsonReader::maxDepth) + "]" },
        { "a string ending in an escaped backslash", "[\"\\\\\"," + nested (JsonReader::maxDepth) + "]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::var result (1);
        const auto outcome = JsonReader::read (c.text, result);
        EXPECT_TRUE (outcome.failed());
        EXPECT_TRUE (result.isVoid());
        EXPECT_TRUE (JsonReader::parse (c.text).isVoid());
    }

    juce::var result;
    EXPECT_EQ (JsonReader::read (nested (JsonReader::maxDepth + 1), result).getErrorMessage(), "nested deeper than 64 levels");
}

// What the service and the instrument write reads as juce::JSON reads it.
TEST (JsonReader, ReadsWhatJuceReads)
{
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "a manifest", "{\"packSha256\":\"ab\",\"files\":[{\"path\":\"a/b [1].flac\",\"byteOffset\":0,\"byteLength\":3,\"sha256\":\"cd\"}]}" },
        { "a resume state", "{\"packSha256\": \"ab\", \"etag\": \"\\\"x\\\"\", \"verified\": [\"a\", \"d/{b}\"]}\r\n" },
        { "an authorisation", "{\"manifestUrl\":\"https://x/m\",\"packUrl\":\"https://x/p\",\"expiresAt\":\"2030-01-01T00:00:00Z\"}" },
        { "a refusal", "{\"error\":\"token-expired\"}" },
        { "exactly the limit", nested (JsonReader::maxDepth) },
        { "brackets inside a string", "[\"" + times ("[", farPastAnyStack) + "\"]" },
        { "brackets after an escaped quote inside a string", "[\"\\\"" + times ("{", farPastAnyStack) + "\"]" },
        { "unicode escapes and characters", juce::String (juce::CharPointer_UTF8 ("{\"n\":\"\\u00e9t\xc3\xa9 \\u005b\\n\\t\\/\"}")) },
        { "names in their order, a repeated one in its first place", "{\"b\":1,\"a\":2,\"c\":{\"z\":[]},\"b\":3}" },
        { "literals", "[true,false,null,{}]" },
        { "numbers", "[0,-0,7,-7,2147483647,-2147483647,1.5,-1.123e3,1E2,0.25e-2]" },
        { "nothing", "  " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::var result;
        EXPECT_TRUE (JsonReader::read (c.text, result).wasOk());
        EXPECT_EQ (juce::JSON::toString (result), juce::JSON::toString (juce::JSON::parse (c.text)));
    }
}

// The type a number gets decides whether a caller accepts it (a manifest's offsets must be integers).
TEST (JsonReader, GivesNumbersJucesTypes)
{
    const auto numbers = JsonReader::parse ("[2147483647, -2147483647, 2147483648, -2147483648, 12345678901234, "
                                            "-9223372036854775808, 9223372036854775807, 1.0, 1e3, -0.5]");
    const auto& n = *numbers.getArray();
    ASSERT_EQ (n.size(), 10);

    for (int i : { 0, 1 })
        EXPECT_TRUE (n[i].isInt()) << i;

    for (int i : { 2, 3, 4, 5, 6 })
        EXPECT_TRUE (n[i].isInt64()) << i;

    for (int i : { 7, 8, 9 })
        EXPECT_TRUE (n[i].isDouble()) << i;

    EXPECT_EQ ((juce::int64) n[3], -2147483648LL);
    EXPECT_EQ ((juce::int64) n[5], std::numeric_limits<juce::int64>::min());
    EXPECT_EQ ((juce::int64) n[6], std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE (JsonReader::parse ("[18446744073709551615]")[0].isDouble()); // where JUCE overflows
}

// Whatever the instrument writes with JUCE's writer reads back the same: JUCE escapes the bell
// character as \a, and a character past the 16-bit range as two escaped halves.
TEST (JsonReader, ReadsBackWhatJuceWrites)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("etag", juce::String (juce::CharPointer_UTF8 ("\"a\x07z\\a \xf0\x9f\x8e\xb9 \xc3\xa9\"")));
    object->setProperty ("verified", juce::Array<juce::var> { "a/b.flac", "c\td" });
    object->setProperty ("size", (juce::int64) 1 << 40);
    const juce::var written (object);

    const auto text = juce::JSON::toString (written);
    const auto read = JsonReader::parse (text);
    EXPECT_EQ (read["etag"].toString(), written["etag"].toString());
    EXPECT_EQ (juce::JSON::toString (read), text);
}

// JUCE's parser takes liberties that JSON does not: none of them is needed for what the service
// sends or the instrument writes, and each is refused as text that is not JSON.
TEST (JsonReader, RefusesTextThatIsNotJson)
{
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "a top level that is a string", "\"a\"" },
        { "a top level that is a number", "5" },
        { "text after the value", "{} x" },
        { "a single-quoted string", "['a']" },
        { "an unknown escape", "[\"\\q\"]" },
        { "an empty property name", "{\"\":1}" },
        { "a null character", "[\"a\\u0000b\"]" },
        { "a lone surrogate", "[\"\\ud800\"]" },
        { "a minus sign before a quote", "[-\"a\"]" },
        { "a string that never ends", "[\"" + times ("[", 1000) },
        { "a number past a double", "[1e400]" },
        { "bytes that are not UTF-8", juce::String (juce::CharPointer_UTF8 ("[\"\xff\xfe\"]")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::var result;
        EXPECT_TRUE (JsonReader::read (c.text, result).failed());
        EXPECT_TRUE (result.isVoid());
    }
}
