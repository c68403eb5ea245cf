#include "sampler/SampleFileOpener.h"

#include "sampler/FlacFileReader.h"
#include "sampler/SampleSanitiser.h"
#include "sampler/WavChunks.h"

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> SampleFileOpener::openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! WavChunks::fitInFile (file))
        return nullptr;

    // A file cut short (an interrupted copy) still opens, and its reader would quietly return silence
    // from the cut on, so a voice would play a broken note: such a file is treated as unreadable.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
    {
        // The loaders' own FLAC reader decodes straight into their buffers.
        auto flac = FlacFileReader::open (file);

        if (flac == nullptr || ! flac->reachesItsEnd())
            return nullptr;

        return flac;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || ! SampleSanitiser::canDecode (*reader))
        return nullptr;

    if (format != nullptr)
    {
        // Uncompressed files state their data length in the header: mapping the last frame tells
        // whether its bytes are really in the file.
        if (std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped { format->createMemoryMappedReader (file) })
        {
            const auto length = mapped->lengthInSamples;

            if (length > 0)
            {
                const juce::Range<juce::int64> lastFrame (length - 1, length);

                if (! mapped->mapSectionOfFile (lastFrame) || mapped->getMappedSection().getEnd() < length)
                    return nullptr;
            }
        }
    }

    return reader;
}
