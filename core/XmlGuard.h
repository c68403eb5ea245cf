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
    reference, and parses one that starts with '<' as elements), and quoted values whose building
    would copy more than maxCopiedBytes. The parser builds a quoted value by appending each run of
    plain text and each reference to it, and every append copies the value read so far, so the
    cost grows with the references times the value's length: one value of a few hundred KiB of
    references takes minutes. References in text between elements cost no more than the text. */
class XmlGuard
{
public:
    /** The largest XML file read: the instrument's own (moments, settings) are a few KiB. */
    static constexpr size_t maxFileBytes = 1048576;

    /** The most bytes the parser may copy while it builds the quoted values of one text, as the
        guard estimates them (never fewer than the parser copies). At the limit the costliest
        texts, one value of 8191 one-byte or 4095 four-byte references, take the guard and the
        parser 0.8 and 1.3 ms; the parser alone on 65536 references takes 25 ms, and four times
        as long for twice as many (XmlGuardBench, Release). The instrument's longest value, a path
        of 4095 characters each written as a reference, counts at most 8.4 MB. */
    static constexpr size_t maxCopiedBytes = 32 * 1048576;

    static bool isSafeToParse (const juce::String& text, int maxDepth);

    /** A text file's contents as the framework reads text files (UTF-8, or UTF-16 with its byte
        order mark), or nothing when the file is not a regular file, is larger than maxFileBytes,
        cannot be read or its bytes are not valid text: the framework would read such bytes past
        their end. A FIFO or a device behind the name is never opened for reading. */
    static std::optional<juce::String> readText (const juce::File& file);
};
