#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** Reads a small file whose path comes from outside (a restored state, a folder anyone may write
    to), where anything may stand behind the name: only a regular file is opened, never more than
    the size limit is read, and nothing can block (a FIFO, a device, a link to /dev/zero). Any
    thread; no state. */
class SmallFileReader
{
public:
    /** The file's bytes, or nothing when it is missing, not a regular file, unreadable or larger
        than `limit`. */
    static std::optional<std::string> read (const juce::File& file, size_t limit);
};
