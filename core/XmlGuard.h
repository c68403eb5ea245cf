#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Decides, without parsing, whether juce::parseXML may safely read a text from outside (state
    data, moment files).

    JUCE's parser recurses once per nesting level, and it keeps reading after most errors, so a
    deeply nested text exhausts the stack before the parser can refuse it. This guard reads the
    text in the order the parser does, with a counter in place of recursion, and follows the parser
    wherever that decides where an element starts or ends: comments and CDATA sections are skipped
    whole, a quoted value ends at its own quote, an end tag ends at the next '>'. Its depth is never
    below the parser's.

    Some texts are refused whatever their depth, as the instrument never writes them and the
    parser mishandles them: text that is not valid UTF-8 (the parser steps past its end), a document type (its entities expand without bound), a processing
    instruction after the root element starts (the parser can loop on one for ever), and an entity
    reference that reaches over markup (the parser takes everything up to the next ';' as the
    reference, and parses one that starts with '<' as elements), and more than maxReferences
    references (the parser copies the text it has read so far at each one, so their cost grows with
    their count times the text's length: a file of a few hundred KiB of them takes minutes). */
class XmlGuard
{
public:
    /** The largest XML file read: the instrument's own (moments, settings) are a few KiB. */
    static constexpr size_t maxFileBytes = 1048576;

    /** The most entity references a text may hold: the instrument writes one for each quote,
        '&', '<' and '>' in a name or a path, a handful. */
    static constexpr int maxReferences = 256;

    static bool isSafeToParse (const juce::String& text, int maxDepth);

    /** A text file's contents as the framework reads text files (UTF-8, or UTF-16 with its byte
        order mark), or nothing when the file is not a regular file, is larger than maxFileBytes,
        cannot be read or its bytes are not valid text: the framework would read such bytes past
        their end. A FIFO or a device behind the name is never opened for reading. */
    static std::optional<juce::String> readText (const juce::File& file);
};
