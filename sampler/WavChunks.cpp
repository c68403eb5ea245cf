#include "sampler/WavChunks.h"

bool WavChunks::fitInFile (juce::InputStream& in)
{
    const auto fileSize = in.getTotalLength();

    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("RIFF"))
        return true;

    in.readInt(); // the RIFF length: readers cope with one that is wrong

    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return true;

    constexpr juce::int64 headerBytes = 8; // a chunk's type and length

    // Positions come from the chunk headers, not from what the reads advanced: a read that comes
    // up short (a file cut while it is read, a load asked to end) cannot hold the walk in place.
    for (auto chunk = in.getPosition(); chunk + headerBytes <= fileSize;)
    {
        in.readInt(); // the chunk's type
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        const auto data = chunk + headerBytes;

        // The last chunk may lack its pad byte.
        if (data + length > fileSize)
            return false;

        chunk = juce::jmin (data + length + (length & 1), fileSize);

        if (! in.setPosition (chunk))
            return false;
    }

    return true;
}
