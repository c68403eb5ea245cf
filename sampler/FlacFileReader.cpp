#include "sampler/FlacFileReader.h"

#include "core/RegularFileStream.h"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr float fixedToFloat = 1.0f / (float) 0x7fffffff; // as JUCE converts a 32-bit integer
    constexpr juce::int64 seekAlignment = 512;                // a jump seeks to a multiple of this, as JUCE's reader does
    constexpr unsigned tailFrames = 2;                        // the end check reads at most this many of the largest frames
    constexpr FLAC__uint64 firstTailBytes = 512;              // its first tail
    constexpr FLAC__uint64 tailGrowth = 4;                    // and how each next one grows

    inline int widened (FLAC__int32 sample, unsigned shift) noexcept
    {
        return (int) ((uint32_t) sample << shift);
    }
}

//==============================================================================
std::unique_ptr<FlacFileReader> FlacFileReader::open (const juce::File& file, StopCheck shouldStop)
{
    std::unique_ptr<FlacFileReader> reader (new FlacFileReader (file, std::move (shouldStop)));

    if (reader->sampleRate > 0 && ! reader->stopped)
        return reader;

    return nullptr;
}

FlacFileReader::FlacFileReader (const juce::File& file, StopCheck stopCheck)
    : juce::AudioFormatReader (nullptr, "FLAC file"), decoder (FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete),
      shouldStop (std::move (stopCheck))
{
    lengthInSamples = 0;

    if (decoder == nullptr)
        return;

    if (const int fd = RegularFileStream::openDescriptor (file); fd >= 0)
    {
        fileHandle.reset (fdopen (fd, "rb"));

        if (fileHandle == nullptr)
            ::close (fd);
    }

    if (fileHandle == nullptr)
        return;

    ok = FLAC__stream_decoder_init_stream (decoder.get(), readCallback, seekCallback, tellCallback, lengthCallback, eofCallback,
                                           writeCallback, metadataCallback, errorCallback, this)
         == FLAC__STREAM_DECODER_INIT_STATUS_OK;

    if (! ok)
        return;

    metadataRead = FLAC__stream_decoder_process_until_end_of_metadata (decoder.get());

    if (metadataRead && ! FLAC__stream_decoder_get_decode_position (decoder.get(), &firstFrameByte))
        firstFrameByte = 0;

    if (lengthInSamples == 0 && sampleRate > 0 && ! stopped)
    {
        // No length in the header: count the frames, then start again.
        scanningForLength = true;
        FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
        scanningForLength = false;

        if (stopped)
            return;

        const auto counted = lengthInSamples;

        FLAC__stream_decoder_reset (decoder.get());
        FLAC__stream_decoder_process_until_end_of_metadata (decoder.get());
        lengthInSamples = counted;
    }
}

FlacFileReader::~FlacFileReader()
{
    decoder.reset(); // before the file it reads
}

bool FlacFileReader::reachesItsEnd()
{
    if (! ok || ! metadataRead || stopped)
        return false;

    if (statedLength == 0)
        return true; // the length was counted: there is nothing to contradict

    // A frame boundary the decoder finds in the tail may be a false one that hides the last frame:
    // a tail without the last frame is checked again the long way.
    const bool reached = tailHoldsLastFrame() || FLAC__stream_decoder_seek_absolute (decoder.get(), statedLength - 1);

    // Back to where a reader stands once it is open.
    FLAC__stream_decoder_reset (decoder.get());
    FLAC__stream_decoder_process_until_end_of_metadata (decoder.get());
    kept = {};
    blockStart = 0;
    return reached;
}

bool FlacFileReader::tailHoldsLastFrame()
{
    FLAC__uint64 fileBytes = 0;

    if (maxFrameBytes == 0 || lengthCallback (decoder.get(), &fileBytes, this) != FLAC__STREAM_DECODER_LENGTH_STATUS_OK)
        return false;

    // The last frame starts within the largest frame's size of the file's end (or the file is cut
    // and it does not). The decoder takes the frames from the first boundary after a tail's start,
    // so the tail grows from a small one (the last frame of a decaying note is short) until it
    // holds the largest frame.
    bool found = false;

    for (FLAC__uint64 tail = firstTailBytes;; tail *= tailGrowth)
    {
        const auto tailStart = juce::jmax (firstFrameByte, fileBytes > tail ? fileBytes - tail : 0);

        if (! FLAC__stream_decoder_flush (decoder.get()) || seekCallback (decoder.get(), tailStart, this) != FLAC__STREAM_DECODER_SEEK_STATUS_OK)
            break;

        checkingTail = true;
        lastFrameSeen = frameFailed = false;

        while (! lastFrameSeen && FLAC__stream_decoder_get_state (decoder.get()) < FLAC__STREAM_DECODER_END_OF_STREAM)
            if (! FLAC__stream_decoder_process_single (decoder.get()))
                break;

        checkingTail = false;
        found = lastFrameSeen;

        if (found || tailStart == firstFrameByte || tail >= (FLAC__uint64) tailFrames * maxFrameBytes)
            break;
    }

    // Back to a state a seek or reset starts from.
    FLAC__stream_decoder_flush (decoder.get());
    return found;
}

bool FlacFileReader::readFloats (float* const* dest, int numDestChannels, juce::int64 startFrame, int numFrames)
{
    Target t;
    t.numChannels = juce::jmin (numDestChannels, (int) numChannels, maxChannels);

    for (int c = 0; c < t.numChannels; ++c)
        t.floats[(size_t) c] = dest[c];

    t.first = t.next = startFrame;
    t.end = startFrame + juce::jmax (0, numFrames);
    return fill (t);
}

bool FlacFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    Target t;
    t.numChannels = juce::jmin (numDestChannels, (int) numChannels, maxChannels);

    for (int c = 0; c < t.numChannels; ++c)
        t.ints[(size_t) c] = destSamples[c] == nullptr ? nullptr : destSamples[c] + startOffsetInDestBuffer;

    t.first = t.next = startSampleInFile;
    t.end = startSampleInFile + juce::jmax (0, numSamples);
    return fill (t);
}

//==============================================================================
bool FlacFileReader::fill (Target& t)
{
    if (! ok)
        return false;

    while (t.next < t.end)
    {
        if (kept.contains (t.next))
        {
            const int count = (int) (juce::jmin (t.end, kept.getEnd()) - t.next);
            writeFromKept (t, count);
            t.next += count;
            continue;
        }

        if (t.next >= lengthInSamples)
        {
            kept = juce::Range<juce::int64>::emptyRange (t.next);
            break;
        }

        const auto before = t.next;
        stepFrom = t.next;
        target = &t;

        if (t.next < kept.getStart() || juce::jmax (kept.getEnd(), kept.getStart() + seekAlignment - 1) < t.next)
        {
            // The seek hands over the block that holds its frame, from that frame on.
            blockStart = t.next & ~(seekAlignment - 1);
            kept = juce::Range<juce::int64>::emptyRange (blockStart);
            FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) blockStart);
        }
        else
        {
            blockStart = kept.getEnd();
            kept = juce::Range<juce::int64>::emptyRange (blockStart);
            FLAC__stream_decoder_process_single (decoder.get());
        }

        target = nullptr;

        // A seek lands on the multiple of 512 frames below the frame asked for, and a block of the
        // file (1152 frames at the fast compression levels) may end between the two: the blocks
        // that follow are decoded until one holds the frame. JUCE's reader stops there and leaves
        // the read silent, which made a stream's frames depend on where its reader stood before.
        const bool cameBefore = ! kept.isEmpty() && kept.getEnd() <= t.next;

        if (t.next == before && ! kept.contains (t.next) && ! cameBefore)
            break; // no block came, or one past the frame: the rest stays silent
    }

    zero (t);
    return true;
}

void FlacFileReader::takeBlock (const FLAC__Frame& frame, const FLAC__int32* const block[])
{
    const int n = (int) frame.header.blocksize;

    if (scanningForLength)
    {
        lengthInSamples += n;
        return;
    }

    if (checkingTail)
    {
        // The last frame counts only when the decoder found it whole (its checksum holds).
        const auto& number = frame.header.number;

        if (! frameFailed && frame.header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER && number.sample_number + (FLAC__uint64) n == statedLength)
            lastFrameSeen = true;

        frameFailed = false;
        return;
    }

    // Every block of one call of the decoder starts where the call began, and a later one replaces an
    // earlier one (a damaged frame can come out as silence before the frame that follows it), as
    // JUCE's reader takes them.
    const auto start = blockStart;
    const auto end = start + n;

    // A broken frame with fewer channels than the stream repeats its last one.
    const int frameChannels = juce::jmax (1, (int) frame.header.channels);
    std::array<const FLAC__int32*, maxChannels> source {};

    for (int c = 0; c < juce::jmin ((int) numChannels, maxChannels); ++c)
        source[(size_t) c] = block[juce::jmin (c, frameChannels - 1)];

    auto keepFrom = start;

    if (target != nullptr)
    {
        target->next = stepFrom;

        if (start <= stepFrom && stepFrom < end)
        {
            const auto stop = juce::jmin (end, target->end);
            writeFromBlock (*target, source.data(), (int) (stepFrom - start), (int) (stop - stepFrom));
            target->next = stop;
            keepFrom = stop;
        }
    }
    else
    {
        keepFrom = end; // nobody reads this block (the check of the file's end)
    }

    // What the read did not take stays for the next one.
    const int keep = (int) (end - keepFrom);
    const int channels = juce::jmin ((int) numChannels, maxChannels);

    if (keep > keptCapacity)
    {
        keptCapacity = keep;
        keptData.malloc ((size_t) channels * (size_t) keptCapacity);
    }

    const int offset = (int) (keepFrom - start);

    for (int c = 0; c < channels; ++c)
    {
        auto* dest = keptData.get() + (size_t) c * (size_t) keptCapacity;
        const auto* src = source[(size_t) c] + offset;

        for (int j = 0; j < keep; ++j)
            dest[j] = widened (src[j], shift);
    }

    kept = { keepFrom, end };
}

void FlacFileReader::writeFromBlock (Target& t, const FLAC__int32* const source[], int offset, int count) const
{
    const auto at = (size_t) (t.next - t.first);

    for (int c = 0; c < t.numChannels; ++c)
    {
        const auto* src = source[c] + offset;

        if (auto* f = t.floats[(size_t) c])
        {
            f += at;

            for (int j = 0; j < count; ++j)
                f[j] = (float) widened (src[j], shift) * fixedToFloat;
        }
        else if (auto* i = t.ints[(size_t) c])
        {
            i += at;

            for (int j = 0; j < count; ++j)
                i[j] = widened (src[j], shift);
        }
    }
}

void FlacFileReader::writeFromKept (Target& t, int count) const
{
    const auto at = (size_t) (t.next - t.first);
    const auto from = (size_t) (t.next - kept.getStart());

    for (int c = 0; c < t.numChannels; ++c)
    {
        const auto* src = keptData.get() + (size_t) c * (size_t) keptCapacity + from;

        if (auto* f = t.floats[(size_t) c])
        {
            f += at;

            for (int j = 0; j < count; ++j)
                f[j] = (float) src[j] * fixedToFloat;
        }
        else if (auto* i = t.ints[(size_t) c])
        {
            std::memcpy (i + at, src, (size_t) count * sizeof (int));
        }
    }
}

void FlacFileReader::zero (Target& t)
{
    if (t.next >= t.end)
        return;

    const auto at = (size_t) (t.next - t.first);
    const auto count = (size_t) (t.end - t.next);

    for (int c = 0; c < t.numChannels; ++c)
    {
        if (auto* f = t.floats[(size_t) c])
            std::fill (f + at, f + at + count, 0.0f);
        else if (auto* i = t.ints[(size_t) c])
            std::fill (i + at, i + at + count, 0);
    }
}

//==============================================================================
FLAC__StreamDecoderReadStatus FlacFileReader::readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto& reader = *static_cast<FlacFileReader*> (data);
    auto* file = reader.fileHandle.get();

    if (reader.shouldStop && reader.shouldStop())
        reader.stopped = true;

    if (*bytes == 0 || reader.stopped)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

    *bytes = std::fread (buffer, 1, *bytes, file);

    if (*bytes > 0)
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;

    return std::ferror (file) != 0 ? FLAC__STREAM_DECODER_READ_STATUS_ABORT : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus FlacFileReader::seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
{
    auto* file = static_cast<FlacFileReader*> (data)->fileHandle.get();
    return fseeko (file, (off_t) offset, SEEK_SET) == 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus FlacFileReader::tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    const auto position = ftello (static_cast<FlacFileReader*> (data)->fileHandle.get());

    if (position < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;

    *offset = (FLAC__uint64) position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacFileReader::lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
{
    struct stat info;

    if (fstat (fileno (static_cast<FlacFileReader*> (data)->fileHandle.get()), &info) != 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;

    *length = (FLAC__uint64) info.st_size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacFileReader::eofCallback (const FLAC__StreamDecoder*, void* data)
{
    return std::feof (static_cast<FlacFileReader*> (data)->fileHandle.get()) != 0;
}

FLAC__StreamDecoderWriteStatus FlacFileReader::writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                              const FLAC__int32* const buffer[], void* data)
{
    static_cast<FlacFileReader*> (data)->takeBlock (*frame, buffer);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacFileReader::metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    auto& reader = *static_cast<FlacFileReader*> (data);
    const auto& info = metadata->data.stream_info;
    reader.sampleRate = info.sample_rate;
    reader.bitsPerSample = info.bits_per_sample;
    reader.lengthInSamples = (unsigned int) info.total_samples; // as JUCE's reader takes it
    reader.numChannels = info.channels;
    reader.statedLength = info.total_samples;
    reader.shift = (unsigned) juce::jlimit (0, 31, 32 - (int) info.bits_per_sample);
    reader.maxFrameBytes = info.max_framesize;
}

void FlacFileReader::errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
{
    // A broken frame is skipped by the decoder; what it leaves out reads as silence. The end check
    // takes no frame that fails its checksum.
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
        static_cast<FlacFileReader*> (data)->frameFailed = true;
}
