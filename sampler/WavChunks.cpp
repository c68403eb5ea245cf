#include "sampler/WavChunks.h"

bool WavChunks::fitInFile (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return true; // the reader will fail to open it anyway

    const auto fileSize = in.getTotalLength();

    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("RIFF"))
        return true;

    in.readInt(); // the RIFF length: readers cope with one that is wrong

    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return true;

    while (in.getPosition() + 8 <= fileSize)
    {
        in.readInt(); // the chunk's type
        const auto length = (juce::int64) (juce::uint32) in.readInt();
        const auto end = in.getPosition() + length + (length & 1);

        // The last chunk may lack its pad byte.
        if (in.getPosition() + length > fileSize)
            return false;

        if (! in.setPosition (juce::jmin (end, fileSize)))
            return false;
    }

    return true;
}
