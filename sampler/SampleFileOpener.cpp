#include "sampler/SampleFileOpener.h"

#include "sampler/SampleSanitiser.h"
#include "sampler/WavChunks.h"

#include <FLAC/stream_decoder.h>

namespace
{
    /** True when a FLAC file can be decoded up to the last frame its header announces. A cut file
        fails the seek there (its last frame is missing or fails its checksum). */
    bool flacReachesItsEnd (const juce::File& file)
    {
        struct Info
        {
            FLAC__uint64 total = 0;
        };

        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };

        const auto metadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
            if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
                static_cast<Info*> (data)->total = m->data.stream_info.total_samples;
        };

        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

        std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                               &FLAC__stream_decoder_delete);
        Info info;

        if (decoder == nullptr
            || FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), write, metadata, error, &info)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK
            || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()))
            return false;

        // Without a stated length the reader counts the frames itself, so there is nothing to contradict.
        return info.total == 0 || FLAC__stream_decoder_seek_absolute (decoder.get(), info.total - 1);
    }
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> SampleFileOpener::openReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! WavChunks::fitInFile (file))
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || ! SampleSanitiser::canDecode (*reader))
        return nullptr;

    // A file cut short (an interrupted copy) still opens, and its reader would quietly return silence
    // from the cut on, so a voice would play a broken note: such a file is treated as unreadable.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
    {
        if (! flacReachesItsEnd (file))
            return nullptr;
    }
    else if (format != nullptr)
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
