#include "sampler/SampleFileOpener.h"

#include "core/RegularFileStream.h"
#include "sampler/FlacFileReader.h"
#include "sampler/SampleSanitiser.h"
#include "sampler/WavChunks.h"

namespace
{
    bool isUncompressed (juce::AudioFormat* format)
    {
        return dynamic_cast<juce::WavAudioFormat*> (format) != nullptr || dynamic_cast<juce::AiffAudioFormat*> (format) != nullptr;
    }

    /** The format's reader of the stream; null when it cannot read it, or when the format reads
        whole frames and the header states a frame its reader could not read. */
    std::unique_ptr<juce::AudioFormatReader> readerOf (juce::AudioFormat* format, std::unique_ptr<RegularFileStream> stream)
    {
        if (format == nullptr || ! stream->openedOk())
            return nullptr;

        // The format deletes the stream when it cannot read it.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

        if (reader != nullptr && isUncompressed (format)
            && (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8) > SampleFileOpener::maxUncompressedFrameBytes)
            return nullptr;

        return reader;
    }

    /** Uncompressed files state their data length in the header: every byte of the last frame must
        come from the file. */
    bool lastFrameIsInFile (juce::AudioFormatReader& reader, const RegularFileStream& stream)
    {
        if (reader.lengthInSamples <= 0)
            return true;

        const auto cutShortBefore = stream.getReadsCutShort();
        int sample = 0;
        int* const channels[] = { &sample };
        reader.read (channels, 1, reader.lengthInSamples - 1, 1, false);
        return stream.getReadsCutShort() == cutShortBefore;
    }
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> SampleFileOpener::openReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                                       const juce::Thread* thread)
{
    const auto shouldStop = stopCheckOf (thread);

    // A file cut short (an interrupted copy) still opens, and its reader would quietly return silence
    // from the cut on, so a voice would play a broken note: such a file is treated as unreadable.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (dynamic_cast<juce::FlacAudioFormat*> (format) != nullptr)
    {
        // The loaders' own FLAC reader decodes straight into their buffers.
        auto flac = FlacFileReader::open (file, shouldStop);

        if (flac == nullptr || ! flac->reachesItsEnd())
            return nullptr;

        return flac;
    }

    auto stream = std::make_unique<RegularFileStream> (file, shouldStop);

    if (! stream->openedOk() || ! WavChunks::fitInFile (*stream) || ! stream->setPosition (0))
        return nullptr;

    const auto& opened = *stream;
    auto reader = readerOf (format, std::move (stream));

    if (reader == nullptr || ! SampleSanitiser::canDecode (*reader))
        return nullptr;

    if (isUncompressed (format) && ! lastFrameIsInFile (*reader, opened))
        return nullptr;

    return reader;
}

std::unique_ptr<juce::AudioFormatReader> SampleFileOpener::createReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                                         StopCheck shouldStop)
{
    // The extension chooses the format, as the framework's own opening by file does.
    return readerOf (formats.findFormatForFileExtension (file.getFileExtension()),
                     std::make_unique<RegularFileStream> (file, std::move (shouldStop)));
}

SampleFileOpener::StopCheck SampleFileOpener::stopCheckOf (const juce::Thread* thread)
{
    if (thread == nullptr)
        return {};

    return [thread] { return thread->threadShouldExit(); };
}
