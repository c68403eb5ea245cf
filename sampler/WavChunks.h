#pragma once

#include <juce_core/juce_core.h>

/** A look at a RIFF WAV file's chunk list before the framework's reader opens it. That reader
    allocates and walks a metadata chunk (cue points, sampler loops, broadcast text, ...) by the
    length its header states, so a small file stating a chunk of a gigabyte costs a gigabyte and
    minutes of parsing. Every chunk must end within the file. */
class WavChunks
{
public:
    /** False for a RIFF WAV file with a chunk that runs past the end of the file; true for any
        other file (other formats are not this check's business). Reads `in` from where it stands. */
    static bool fitInFile (juce::InputStream& in);
};
