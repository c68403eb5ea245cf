#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>

/** A FLAC file's reader for the library load, on libFLAC's stream decoder: each decoded block is
    written straight into the caller's buffer (converted to float there when the caller reads
    floats), and only the part of a block past the end of a read is kept for the read that follows.
    JUCE's reader copies every block out of a reservoir of its own, and a float read converts the
    whole buffer again afterwards.

    The values are JUCE's to the bit: the decoder is driven with the same calls in the same order
    (a read that jumps seeks to the multiple of 512 frames below it, a read past the end or a
    block that does not arrive leaves silence), integers are shifted to 32 bits and floats are
    those integers times 1 / 0x7fffffff. One thread at a time. */
class FlacFileReader : public juce::AudioFormatReader
{
public:
    /** Whether the read that uses the reader was asked to end; empty for never. */
    using StopCheck = std::function<bool()>;

    /** The reader of a FLAC file, or null when it is not a regular file, cannot be opened, names no
        sample rate, or `shouldStop` said so while it was read. Once `shouldStop` says so, the
        decoder reads no more of the file (a file without a stated length is decoded whole to count
        its frames; a file on a slow disk takes long): what is left unread reads as silence. */
    static std::unique_ptr<FlacFileReader> open (const juce::File& file, StopCheck shouldStop = {});

    ~FlacFileReader() override;

    /** Whether the file decodes up to the last frame its header announces: a cut file fails the
        seek there (its last frame is missing or fails its checksum). The decoder first reads only
        the file's tail, where the last frame must be, and seeks through the file only when that
        does not find it. A file that states no length has nothing to contradict. The reader starts
        again from the file's start afterwards. */
    bool reachesItsEnd();

    /** Reads `numFrames` frames from `startFrame` into float channels (file channel c into
        dest[c], null channels skipped; at most the file's channels), as AudioFormatReader::read
        into an AudioBuffer<float> would. False when the decoder could not be set up. */
    bool readFloats (float* const* dest, int numDestChannels, juce::int64 startFrame, int numFrames);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    static constexpr int maxChannels = 8; // FLAC's own limit

private:
    FlacFileReader (const juce::File& file, StopCheck shouldStop);

    /** Where a read wants its frames: frame f of channel c goes to floats[c] or ints[c] at
        f - first; `next` is the first frame still missing. */
    struct Target
    {
        std::array<float*, maxChannels> floats {};
        std::array<int*, maxChannels> ints {};
        int numChannels = 0;
        juce::int64 first = 0, next = 0, end = 0;
    };

    bool fill (Target& target);
    bool tailHoldsLastFrame();
    void decodeFrom (juce::int64 position);
    void takeBlock (const FLAC__Frame& frame, const FLAC__int32* const block[]);
    void writeFromBlock (Target& target, const FLAC__int32* const source[], int offset, int count) const;
    void writeFromKept (Target& target, int count) const;
    static void zero (Target& target);

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte[], size_t*, void*);
    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64, void*);
    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64*, void*);
    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64*, void*);
    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void*);
    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*);
    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void*);
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*);

    std::unique_ptr<std::FILE, decltype (&std::fclose)> fileHandle { nullptr, &std::fclose }; // outlives the decoder
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder;
    StopCheck shouldStop;
    bool stopped = false; // shouldStop said so: the decoder reads no more
    bool ok = false;
    bool metadataRead = false;
    bool scanningForLength = false;
    FLAC__uint64 statedLength = 0;
    FLAC__uint64 firstFrameByte = 0; // where the audio frames start in the file
    unsigned maxFrameBytes = 0;      // the largest frame, as the header states it (0: unknown)
    bool checkingTail = false;       // the end check is reading the file's tail
    bool lastFrameSeen = false;      // the tail held the last frame, whole
    bool frameFailed = false;        // the decoder reported a broken frame since the last block
    unsigned shift = 0;

    // The frames decoded last that no read has taken yet: [kept.start, kept.end) in keptData,
    // channel c at c * keptCapacity. Empty at the decoder's position otherwise.
    juce::Range<juce::int64> kept;
    juce::int64 blockStart = 0, stepFrom = 0; // where the decoder's blocks start, and where the read stood, in this call
    juce::HeapBlock<int> keptData;
    int keptCapacity = 0;
    Target* target = nullptr;
};
