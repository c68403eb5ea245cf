#include "core/JsonGuard.h"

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
}

// Each refused text would exhaust the parser's stack (or, for bytes that are not UTF-8, walk it past
// the text's end): none may reach it. Parsing through the guard gives void and does not crash.
TEST (JsonGuard, RefusesTextsNestedBeyondTheLimit)
{
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "60 000 open brackets", times ("[", 60000) },
        { "65 000 nested objects", times ("{\"a\":", 65000) + "1" + times ("}", 65000) },
        { "one level past the limit", nested (JsonGuard::maxDepth + 1) },
        { "closing brackets inside a string do not close a level", "[\"" + times ("]", 100) + "\"," + nested (JsonGuard::maxDepth) + "]" },
        { "a string ending in an escaped backslash", "[\"\\\\\"," + nested (JsonGuard::maxDepth) + "]" },
        { "a quote of the other kind inside a string", "[\"'\"," + nested (JsonGuard::maxDepth) + "]" },
        { "bytes that are not UTF-8", juce::String (juce::CharPointer_UTF8 ("[\"\xff\xfe\"]")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (JsonGuard::isSafeToParse (c.text));
        EXPECT_TRUE (JsonGuard::parse (c.text).isVoid());
    }
}

// What the service and the instrument write, and brackets the parser reads as a string's characters,
// parse exactly as without the guard.
TEST (JsonGuard, AdmitsTextsWithinTheLimit)
{
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "a manifest", "{\"packSha256\":\"ab\",\"files\":[{\"path\":\"a/b [1].flac\",\"byteOffset\":0,\"byteLength\":3,\"sha256\":\"cd\"}]}" },
        { "a resume state", "{\"packSha256\": \"ab\", \"etag\": \"\\\"x\\\"\", \"verified\": [\"a\", \"d/{b}\"]}" },
        { "exactly the limit", nested (JsonGuard::maxDepth) },
        { "brackets inside a string", "[\"" + times ("[", 100000) + "\"]" },
        { "brackets after an escaped quote inside a string", "[\"\\\"" + times ("{", 100000) + "\"]" },
        { "brackets inside a single-quoted string", "['" + times ("[", 100000) + "', 'a\\'b']" },
        { "a string that never ends", "[\"" + times ("[", 100000) },
        { "closing brackets that close nothing", times ("]", 1000) + nested (JsonGuard::maxDepth) },
        { "unicode escapes and characters", juce::String (juce::CharPointer_UTF8 ("{\"n\":\"\\u00e9t\xc3\xa9 \\u005b\"}")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (JsonGuard::isSafeToParse (c.text));
        EXPECT_EQ (juce::JSON::toString (JsonGuard::parse (c.text)), juce::JSON::toString (juce::JSON::parse (c.text)));
    }
}
