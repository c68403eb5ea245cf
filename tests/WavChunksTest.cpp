#include "sampler/WavChunks.h"

#include "core/RegularFileStream.h"
#include "sampler/SampleFileOpener.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
    void appendChunk (juce::MemoryOutputStream& out, const char* type, juce::uint32 statedLength, int actualBytes)
    {
        out.write (type, 4);
        out.writeInt ((int) statedLength);

        for (int i = 0; i < actualBytes; ++i)
            out.writeByte (0);
    }

    /** A mono 16-bit WAV of 100 frames with one extra chunk before its data. */
    juce::File wavWithChunk (const juce::String& name, const char* type, juce::uint32 statedLength, int actualBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (0); // patched below
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (48000);
        out.writeInt (96000);
        out.writeShort (2);
        out.writeShort (16);
        appendChunk (out, type, statedLength, actualBytes);
        appendChunk (out, "data", 200, 200);

        juce::MemoryBlock bytes (out.getData(), out.getDataSize());
        const auto riffLength = (juce::uint32) bytes.getSize() - 8;
        bytes.copyFrom (&riffLength, 4, 4);

        const auto file = TestSupport::freshFolder ("wav-chunks").getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
}

// A metadata chunk stating more bytes than the file holds would make the framework's reader
// allocate and walk that much: such a file is refused before the reader sees it.
TEST (WavChunks, EveryChunkMustEndWithinTheFile)
{
    const struct
    {
        const char* what;
        const char* type;
        juce::uint32 stated;
        int actual;
        bool opens;
    } cases[] = {
        { "cue points that fit", "cue ", 28, 28, true },
        { "an odd chunk with its pad", "LIST", 5, 6, true },
        { "cue points of a gigabyte", "cue ", 0x3c3c3c3c, 28, false },
        { "sampler loops of four gigabytes", "smpl", 0xffffffff, 36, false },
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = wavWithChunk ("a.wav", c.type, c.stated, c.actual);
        RegularFileStream in (file);
        EXPECT_EQ (WavChunks::fitInFile (in), c.opens);
        EXPECT_EQ (SampleFileOpener::openReader (formats, file) != nullptr, c.opens);
    }

    // Not a RIFF WAV: not this check's business.
    const auto text = TestSupport::freshFolder ("wav-chunks").getChildFile ("notes.flac");
    text.replaceWithText ("fLaC and nothing else");
    RegularFileStream in (text);
    EXPECT_TRUE (WavChunks::fitInFile (in));
}
