#pragma once

#include <juce_core/juce_core.h>

/** Reads a JSON text from outside (a reply of the library service, a file in the install folder)
    into a juce::var, without recursion: the parser keeps its open levels on a stack of its own, and
    so does the var built from it. No text can exhaust the thread's stack, however it is nested.

    JUCE's own parser recurses once per nesting level without a limit, and a scan that guesses its
    depth without reading every token as it does can be led astray (it takes the character after
    a minus sign as a digit, whatever it is): it never sees outside text.

    What callers get is what juce::JSON::parse gives for standard JSON: an integer whose magnitude
    fits 31 bits is an int, a larger one an int64, a number with a fraction or an exponent a double,
    an object's properties in the text's order (a repeated name keeps its first place and its last
    value). JUCE's writer's \a escape is read too, so what the instrument writes reads back. JUCE's
    own liberties are not taken: single-quoted strings, unknown escapes and text after the value
    are errors. Any thread; no state. */
class JsonReader
{
public:
    /** Deeper than any text the instrument reads or writes (the manifest is three levels deep); the
        var built is never deeper, so destroying it costs no more stack than building it. */
    static constexpr int maxDepth = 64;

    /** Reads `text`, whose top level must be an object or an array, into `result` (void on
        failure). The error names what was wrong: not JSON, nested deeper than maxDepth, a top
        level that is neither, a name that is empty or a string holding a null character. */
    static juce::Result read (const juce::String& text, juce::var& result);

    /** The parsed text, or void when it is refused. */
    static juce::var parse (const juce::String& text);
};
