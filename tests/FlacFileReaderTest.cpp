#include "sampler/FlacFileReader.h"
#include "sampler/PianoSound.h"
#include "sampler/SampleFileOpener.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
    constexpr int fastLevel = 1;

    /** A FLAC file of `frames` frames: each channel its own tone, full scale at both signs now and
        then, so every bit of the conversion shows. Written at compression level 1 (as the demo
        library is), whose blocks of 1152 frames do not line up with the 512-frame seek points. */
    juce::File writeFlac (const juce::String& name, int channels, int bits, int frames)
    {
        const auto file = TestSupport::freshFolder ("flac-reader").getChildFile (name + ".flac");
        juce::AudioBuffer<float> audio (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio.setSample (c, i, i % 997 == 0 ? (i % 2 == 0 ? 1.0f : -1.0f) : 0.8f * std::sin ((float) i * (0.01f + 0.013f * (float) c)));

        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), 48000.0, (unsigned int) channels, bits, {}, fastLevel));
        EXPECT_NE (writer, nullptr);

        if (writer != nullptr)
        {
            out.release();
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, frames));
        }

        return file;
    }

    std::unique_ptr<juce::AudioFormatReader> juceReader (const juce::File& file)
    {
        juce::FlacAudioFormat format;
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
    }

    bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    struct Read
    {
        juce::int64 start;
        int frames;
    };
}

// Every read, integer or float, in order or jumping, in the file or past its end, gives the file's
// frames as JUCE's reader decodes them in one pass from the start, to the bit. JUCE's own reader
// leaves a read after a jump silent when the block its seek lands in ends before the frame asked for.
TEST (FlacFileReader, ReadsWhatJucesReaderReads)
{
    constexpr int fileFrames = 30000;
    const std::vector<Read> sequence = {
        { 0, 100 }, { 100, 4000 }, { 4100, 5000 }, { 9100, 1 }, // in order, across blocks
        { 9000, 300 },                                          // back into what was read
        { 9400, 50 },                                           // a small gap forward
        { 20000, 3000 },                                        // a jump forward
        { 511, 1025 },                                          // a jump back
        { 3500, 100 },                                          // a jump whose seek point lies in the block before
        { 17000, 700 },                                         // and another, reading on across blocks
        { 29000, 2000 },                                        // across the end, the same
        { 40000, 10 },                                          // past the end
        { 0, 30000 },                                           // everything, from the start again
    };

    for (const auto& [channels, bits] : { std::pair { 1, 16 }, std::pair { 2, 24 }, std::pair { 3, 16 } })
    {
        SCOPED_TRACE (juce::String (channels) + " channels, " + juce::String (bits) + " bits");
        const auto file = writeFlac ("tone" + juce::String (channels), channels, bits, fileFrames);
        auto reference = juceReader (file);
        auto reader = FlacFileReader::open (file);
        ASSERT_NE (reference, nullptr);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, reference->lengthInSamples);
        EXPECT_EQ (reader->numChannels, reference->numChannels);
        EXPECT_EQ (reader->bitsPerSample, reference->bitsPerSample);
        EXPECT_EQ (reader->sampleRate, reference->sampleRate);
        EXPECT_EQ (reader->getFormatName(), reference->getFormatName());

        // The whole file in one pass each way (no seek), then silence past its end.
        constexpr int tail = 20000;
        juce::AudioBuffer<float> wholeInts (channels, fileFrames + tail), wholeFloats (channels, fileFrames + tail);
        wholeInts.clear();
        wholeFloats.clear();
        ASSERT_TRUE (reference->read (reinterpret_cast<int* const*> (wholeInts.getArrayOfWritePointers()), channels, 0, fileFrames, false));
        ASSERT_TRUE (juceReader (file)->read (&wholeFloats, 0, fileFrames, 0, true, true));

        auto floatReader = FlacFileReader::open (file);

        for (const auto& read : sequence)
        {
            SCOPED_TRACE (juce::String (read.start) + " + " + juce::String (read.frames));
            juce::AudioBuffer<float> expected (channels, read.frames), actual (channels, read.frames);

            // Integers through AudioFormatReader::read, then floats through the reader's own read.
            for (const bool floats : { false, true })
            {
                const auto& whole = floats ? wholeFloats : wholeInts;

                for (int c = 0; c < channels; ++c)
                    expected.copyFrom (c, 0, whole, c, (int) read.start, read.frames);

                actual.clear();

                if (floats)
                    ASSERT_TRUE (floatReader->readFloats (actual.getArrayOfWritePointers(), channels, read.start, read.frames));
                else
                    ASSERT_TRUE (reader->read (reinterpret_cast<int* const*> (actual.getArrayOfWritePointers()), channels, read.start, read.frames, false));

                EXPECT_TRUE (sameBits (expected, actual)) << (floats ? "floats" : "integers");
            }
        }
    }
}

// The loaders' start of a file (any channel count, with or without the second channel) is the
// same with the opener's FLAC reader as with JUCE's.
TEST (FlacFileReader, LoadedStartsMatchJucesReader)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const int channels : { 1, 2, 3 })
    {
        const auto file = writeFlac ("start" + juce::String (channels), channels, 24, 50000);
        auto reader = SampleFileOpener::openReader (formats, file);
        ASSERT_NE (dynamic_cast<FlacFileReader*> (reader.get()), nullptr);

        for (const auto& [bufferChannels, useRight] : { std::pair { 1, false }, std::pair { 1, true }, std::pair { 2, false }, std::pair { 2, true },
                                                        std::pair { channels, true }, std::pair { 4, true } })
        {
            SCOPED_TRACE (juce::String (channels) + " in the file, " + juce::String (bufferChannels) + " read, right " + juce::String ((int) useRight));
            auto reference = juceReader (file);
            juce::AudioBuffer<float> expected, actual;
            PianoSound::readStart (*reference, expected, bufferChannels, 48000, useRight);
            auto ours = SampleFileOpener::openReader (formats, file);
            PianoSound::readStart (*ours, actual, bufferChannels, 48000, useRight);
            EXPECT_TRUE (sameBits (expected, actual));
        }
    }
}

// A cut file, a file that is no FLAC and a file with a damaged frame: refused, or read to the end
// as JUCE's reader reads them, never a crash.
TEST (FlacFileReader, BrokenFiles)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto file = writeFlac ("broken", 2, 16, 30000);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    const auto cut = file.getSiblingFile ("cut.flac");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() - 300));
    EXPECT_EQ (SampleFileOpener::openReader (formats, cut), nullptr);

    const auto text = file.getSiblingFile ("text.flac");
    ASSERT_TRUE (text.replaceWithText ("not a FLAC stream at all"));
    EXPECT_EQ (SampleFileOpener::openReader (formats, text), nullptr);
    EXPECT_EQ (FlacFileReader::open (text), nullptr);
    EXPECT_EQ (FlacFileReader::open (file.getSiblingFile ("missing.flac")), nullptr);

    // Damage in a frame's header, its audio or its checksum, at several places: whatever opens
    // reads as JUCE's reader reads it.
    int opened = 0;

    for (const auto& [fraction, length] : { std::pair { 0.2, 8 }, std::pair { 0.35, 2 }, std::pair { 0.5, 40 }, std::pair { 0.8, 1 } })
    {
        SCOPED_TRACE (fraction);
        juce::MemoryBlock damagedBytes (bytes);
        auto* data = static_cast<char*> (damagedBytes.getData());
        const auto at = (size_t) ((double) bytes.getSize() * fraction);

        for (size_t i = at; i < at + (size_t) length; ++i)
            data[i] = (char) ~data[i];

        const auto damaged = file.getSiblingFile ("damaged.flac");
        ASSERT_TRUE (damaged.replaceWithData (damagedBytes.getData(), damagedBytes.getSize()));

        if (auto reader = SampleFileOpener::openReader (formats, damaged))
        {
            ++opened;
            auto reference = juceReader (damaged);
            juce::AudioBuffer<float> expected, actual;
            PianoSound::readStart (*reference, expected, 2, 30000, true);
            PianoSound::readStart (*reader, actual, 2, 30000, true);
            EXPECT_TRUE (sameBits (expected, actual));
        }
    }

    EXPECT_GT (opened, 0); // damage before the last frame leaves the file readable
}

// The end check finds the last frame in the file's tail; a damaged last frame fails it, and a
// header that states the largest frame too small (or not at all) sends it the long way, which a
// whole file passes still.
TEST (FlacFileReader, EndCheckReadsTheTail)
{
    const auto file = writeFlac ("ending", 2, 24, 40000);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    constexpr size_t maxFrameSizeAt = 15; // "fLaC", the block header, then STREAMINFO's sizes
    const auto variant = [&] (const char* name, const std::function<void (juce::uint8*)>& change) {
        juce::MemoryBlock changed (bytes);
        change (static_cast<juce::uint8*> (changed.getData()));
        const auto f = file.getSiblingFile (name);
        EXPECT_TRUE (f.replaceWithData (changed.getData(), changed.getSize()));
        return f;
    };

    const auto lastFrameDamaged = variant ("last-damaged.flac", [&] (juce::uint8* data) { data[bytes.getSize() - 40] ^= 0x5a; });
    const auto understated = variant ("understated.flac", [] (juce::uint8* data) { data[maxFrameSizeAt + 2] = 16; data[maxFrameSizeAt + 1] = data[maxFrameSizeAt] = 0; });
    const auto unstated = variant ("unstated.flac", [] (juce::uint8* data) { data[maxFrameSizeAt] = data[maxFrameSizeAt + 1] = data[maxFrameSizeAt + 2] = 0; });

    for (const auto& [f, whole] : { std::pair { file, true }, std::pair { lastFrameDamaged, false }, std::pair { understated, true }, std::pair { unstated, true } })
    {
        SCOPED_TRACE (f.getFileName());
        auto reader = FlacFileReader::open (f);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->reachesItsEnd(), whole);

        // Afterwards the reader reads from the start as JUCE's reader does.
        if (whole)
        {
            auto reference = juceReader (f);
            juce::AudioBuffer<float> expected (2, 40000), actual (2, 40000);
            ASSERT_TRUE (reference->read (&expected, 0, 40000, 0, true, true));
            ASSERT_TRUE (reader->readFloats (actual.getArrayOfWritePointers(), 2, 0, 40000));
            EXPECT_TRUE (sameBits (expected, actual));
        }
    }
}

// A stop asked while the decoder reads reaches it at its next read of the file: the open of a file
// that states no length (decoded whole to count its frames, which on a large file or a slow disk
// takes long) is given up there, and nothing more is read.
TEST (FlacFileReader, AStopEndsTheDecodingAtTheNextRead)
{
    const auto file = writeFlac ("unstated", 2, 16, 300000);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    // The stream information's frame count (the low 4 bits of byte 21 and bytes 22 to 25) set to
    // 0: unknown.
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    b[21] &= 0xf0;
    std::fill (b + 22, b + 26, juce::uint8 (0));
    const auto unstated = file.getSiblingFile ("unstated-length.flac");
    ASSERT_TRUE (unstated.replaceWithData (bytes.getData(), bytes.getSize()));

    int reads = 0;
    const auto counted = FlacFileReader::open (unstated, [&] { ++reads; return false; });
    ASSERT_NE (counted, nullptr);
    EXPECT_EQ (counted->lengthInSamples, 300000);
    ASSERT_GT (reads, 3);

    // The stop is asked at every read: none follows the one that found it.
    constexpr int stopAt = 3;
    reads = 0;
    EXPECT_EQ (FlacFileReader::open (unstated, [&] { return ++reads >= stopAt; }), nullptr);
    EXPECT_EQ (reads, stopAt);
}
