/*
 * Feeds made-up audio to PianoSound and checks what it keeps. A microphone gets its audio in one
 * of two ways: preloadMic holds the start and describes the rest as a stream, while loadMic holds
 * a limited length outright. Both fill the same per-microphone arrays, indexed by MicId, which the
 * tests read back directly. The last test instead hands readers to the constructor and checks the
 * rate, first microphone and key range that follow from them.
 */
#include "sampler/PianoSound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
    /** A reader of made-up audio, so that long, odd-rate and many-channel files cost no disk. */
    class SyntheticReader : public juce::AudioFormatReader
    {
    public:
        // There is no input stream to parse, so the format fields are filled in by hand. The
        // length is only a claim: millions of frames take no memory until they are read.
        SyntheticReader (double rate, int channels, juce::int64 length,
                         std::function<float (int channel, juce::int64 frame)> value = {})
            : juce::AudioFormatReader (nullptr, "synthetic"), content (std::move (value))
        {
            sampleRate = rate;
            numChannels = (unsigned int) channels;
            lengthInSamples = length;
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        // Neither start nor num is checked against the length, so a read past the end still yields
        // content and is reported as a success.
        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
        {
            for (int c = 0; c < numDest; ++c)
            {
                // A reader may be given null for a channel the caller does not want.
                if (dest[c] == nullptr)
                    continue;

                // JUCE passes int pointers even for floating-point data. As usesFloatingPointData
                // is set, the same memory has to be filled with floats.
                auto* out = reinterpret_cast<float*> (dest[c]) + offset;

                for (int i = 0; i < num; ++i)
                    out[i] = content ? content (c, start + i) : 0.25f + 0.01f * (float) c;
            }

            return true;
        }

        // When empty, readSamples gives a steady 0.25 on channel 0, 0.26 on channel 1 and so on,
        // which is never silent.
        std::function<float (int, juce::int64)> content;
    };

    // With three null readers the sound starts with no microphone, and the tests then fill one
    // through preloadMic or loadMic.
    PianoSound::Ptr emptySound()
    {
        return new PianoSound ("C4_v64_rr1", nullptr, nullptr, nullptr, 60, 58, 62, 1, 127);
    }
}

TEST (PianoSound, PreloadKeepsTheStartAndDescribesTheStream)
{
    struct Case
    {
        double rate;
        int channels;
        juce::int64 length;
        int preload;
        int playable;
        int bufferChannels;
        bool stereo;
    };

    // The preload here is 48000 frames or the whole file if that is shorter. The playable length
    // stops at 600 s, so 48 kHz gives 600 x 48000 = 28800000 frames.
    const Case cases[] = {
        { 96000.0, 2, 960000, 48000, 960000, 2, true },     // 10 s at 96 kHz: half a second preloaded
        { 48000.0, 2, 57600000, 48000, 28800000, 2, true }, // 20 minutes: streamed up to 600 s
        { 44100.0, 1, 30000, 30000, 30000, 1, false },      // shorter than the preload
        { 48000.0, 10, 100000, 48000, 100000, 8, true },    // channels limited to 8
        { 4000.0, 1, 10000000, 48000, 4800000, 1, false },  // below 8 kHz the limit is 600 s x 8000
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.length) + " frames");
        SyntheticReader reader (c.rate, c.channels, c.length);
        auto sound = emptySound();
        sound->preloadMic (MicId::overhead, "/lib/normal/overhead/C4_v64_rr1.flac", reader);

        const auto m = (size_t) MicId::overhead;
        EXPECT_EQ (sound->micBuffer[m].getNumChannels(), c.bufferChannels);
        EXPECT_EQ (sound->micBuffer[m].getNumSamples(), c.preload);
        EXPECT_EQ (sound->micLength[m], c.playable);
        // This holds for the 30000-frame case too: a file that fits entirely in the preload is
        // still marked as streamed.
        EXPECT_TRUE (sound->micStreamed[m]);
        EXPECT_TRUE (sound->hasMic[m]);
        EXPECT_EQ (sound->stereo, c.stereo);
        EXPECT_EQ (sound->micStream[m].path, "/lib/normal/overhead/C4_v64_rr1.flac");
        EXPECT_EQ (sound->micStream[m].sampleRate, c.rate);
        // The stream carries the limited channel count and length, not those of the file, so it
        // agrees with the buffer and micLength.
        EXPECT_EQ (sound->micStream[m].numChannels, c.bufferChannels);
        EXPECT_EQ (sound->micStream[m].lengthInSamples, c.playable);
        EXPECT_EQ (sound->sourceRate, c.rate);
        // The last preloaded frame holds the reader's value, which shows that the buffer was
        // filled to its end and not merely sized.
        EXPECT_FLOAT_EQ (sound->micBuffer[m].getSample (0, c.preload - 1), 0.25f);
    }
}

// A load places its sounds' buffers in its arena: they hold what buffers of their own would.
TEST (PianoSound, BuffersInAnArenaHoldWhatTheirOwnWould)
{
    // The first channel differs from the others in sign and level, so mixing it up with another
    // would show in the comparison.
    const auto content = [] (int channel, juce::int64 frame) { return std::sin ((float) frame * 0.01f) * (channel == 0 ? 0.5f : -0.25f); };
    const SampleArena::Ptr arena (new SampleArena());

    for (const int channels : { 1, 2, 10 })
    {
        SCOPED_TRACE (juce::String (channels) + " channels");
        SyntheticReader reader (96000.0, channels, 100000, content);
        auto own = emptySound(), placed = emptySound();
        // The arena has to be set before the loads below, because that is when the buffers are
        // placed.
        placed->arena = arena;

        own->preloadMic (MicId::room, "/lib/room.flac", reader);
        placed->preloadMic (MicId::room, "/lib/room.flac", reader);
        own->loadMic (MicId::close, reader, true);
        placed->loadMic (MicId::close, reader, true);

        for (const auto mic : { MicId::room, MicId::close })
        {
            const auto& a = own->micBuffer[(size_t) mic];
            const auto& b = placed->micBuffer[(size_t) mic];
            ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
            ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
            EXPECT_EQ (own->onset[(size_t) mic], placed->onset[(size_t) mic]);

            for (int c = 0; c < a.getNumChannels(); ++c)
                EXPECT_EQ (0, std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()));
        }
    }

    // Without this the test could pass with the arena unused, since two ordinary buffers would
    // match as well.
    EXPECT_GT (arena->bytesUsed(), 0u);
}

TEST (PianoSound, LoadWholeKeepsAtMostTwentySeconds)
{
    struct Case
    {
        double rate;
        int channels;
        juce::int64 length;
        bool monoLeft;
        int frames;
        int bufferChannels;
        bool stereo;
    };

    // The limit is 20 s times the rate, with the rate taken as at least 8000: 20 x 44100 = 882000
    // frames, and 20 x 8000 = 160000 for the 4000 Hz file.
    const Case cases[] = {
        { 44100.0, 2, 10000000, false, 882000, 2, true },
        { 96000.0, 1, 10000000, false, 1920000, 1, false },
        { 4000.0, 1, 10000000, false, 160000, 1, false }, // rate clamped up to 8000 for the limit
        { 48000.0, 10, 1000, false, 1000, 8, true },
        { 48000.0, 2, 1000, true, 1000, 1, false }, // flat layout: left channel only
        { 48000.0, 1, -5, false, 0, 1, false },     // a negative length counts as none
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        SyntheticReader reader (c.rate, c.channels, c.length);
        auto sound = emptySound();
        sound->loadMic (MicId::close, reader, c.monoLeft);

        EXPECT_EQ (sound->micBuffer[0].getNumSamples(), c.frames);
        EXPECT_EQ (sound->micBuffer[0].getNumChannels(), c.bufferChannels);
        EXPECT_EQ (sound->micLength[0], c.frames);
        // Even the case with no frames counts as having the microphone, so hasMic does not promise
        // a buffer with samples in it.
        EXPECT_TRUE (sound->hasMic[0]);
        EXPECT_FALSE (sound->micStreamed[0]);
        // Stereo follows what was kept: a two-channel file loaded with monoLeft is mono.
        EXPECT_EQ (sound->stereo, c.stereo);
    }
}

TEST (PianoSound, OnsetIsTheFirstWindowWithOnePercentOfTheLoudest)
{
    struct Case
    {
        const char* what;
        int silentFrames;
        int totalFrames;
        float level;
        int expected;
    };

    // The onset is the start of a window, so it may come before the attack: 960 is 40 frames ahead
    // of frame 1000. -1 means that none was found, which differs from 0, an attack at the very
    // start.
    const Case cases[] = {
        { "attack after 1000 silent frames", 1000, 3000, 0.5f, 960 }, // the window starting at 960 reaches frame 1000
        { "attack at the start", 0, 3000, 0.5f, 0 },
        { "all silent", 3000, 3000, 0.5f, -1 },
        { "shorter than two windows", 0, 60, 0.5f, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SyntheticReader reader (44100.0, 2, c.totalFrames, [&] (int, juce::int64 f) { return f < c.silentFrames ? 0.0f : c.level; });
        auto sound = emptySound();
        sound->loadMic (MicId::close, reader, false);
        EXPECT_EQ (sound->onset[0], c.expected);
    }
}

TEST (PianoSound, MicrophonesDecideRateFirstMicAndRange)
{
    SyntheticReader room (22050.0, 1, 5000);
    PianoSound::Ptr roomOnly = new PianoSound ("A4_v80_rr1", nullptr, nullptr, &room, 69, 60, 62, 1, 127);
    // Indices follow MicId, so a sound with just the room microphone has firstMic 2 and takes its
    // rate from that reader.
    EXPECT_EQ (roomOnly->firstMic, 2);
    EXPECT_EQ (roomOnly->micCount, 1);
    EXPECT_EQ (roomOnly->sourceRate, 22050.0);
    EXPECT_TRUE (roomOnly->hasMic[2]);
    EXPECT_FALSE (roomOnly->hasMic[0]);

    SyntheticReader close (48000.0, 2, 5000), overhead (96000.0, 2, 5000);
    PianoSound::Ptr both = new PianoSound ("A4_v80_rr1", &close, &overhead, nullptr, 69, 60, 62, 1, 127);
    EXPECT_EQ (both->firstMic, 0);
    EXPECT_EQ (both->micCount, 2);
    EXPECT_EQ (both->sourceRate, 48000.0); // the close microphone decides
    EXPECT_TRUE (both->stereo);

    // Both ends of the key range belong to it; 59 and 63 are the nearest notes outside.
    for (int n : { 60, 61, 62 })
        EXPECT_TRUE (both->appliesToNote (n)) << n;

    for (int n : { 59, 63 })
        EXPECT_FALSE (both->appliesToNote (n)) << n;

    EXPECT_TRUE (both->appliesToChannel (16));

    auto none = emptySound();
    EXPECT_EQ (none->micCount, 0);
    // Without a microphone the range given to the constructor, 58 to 62, is not kept. A low key of
    // 128 above a high key of 0 matches no MIDI note, so the empty sound is never chosen.
    EXPECT_EQ (none->keyLow, 128);
    EXPECT_EQ (none->keyHigh, 0);

    for (int n = 0; n < 128; ++n)
        EXPECT_FALSE (none->appliesToNote (n));
}
