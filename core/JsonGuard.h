#pragma once

#include <juce_core/juce_core.h>

/** Decides, without parsing, whether juce::JSON may safely read a text from outside (a reply of
    the library service, a file in the install folder), and parses it when it may.

    JUCE's JSON parser recurses once per nesting level and has no limit: a text of a few thousand
    nested brackets exhausts the stack. This guard counts the levels with a counter in place of
    recursion, skipping quoted strings as the parser does (either quote, a backslash escaping the
    next character). Wherever the scan closes a level the parser either closes the same one or
    stops with an error, so its depth is never below the parser's. */
class JsonGuard
{
public:
    /** Deeper than any text the instrument reads or writes (the manifest is three levels deep). */
    static constexpr int maxDepth = 64;

    /** False for text nested deeper than `depthLimit` and for bytes that are not valid UTF-8. */
    static bool isSafeToParse (const juce::String& text, int depthLimit = maxDepth);

    /** The parsed text, or void when the guard refuses it or it is not JSON. */
    static juce::var parse (const juce::String& text);
};
