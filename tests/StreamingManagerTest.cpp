#include "sampler/StreamingManager.h"

#include "AllocationCounter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace
{
    using juce::int64;

    constexpr double testRate = 44100.0;

    //==============================================================================
    // Fixture files encode their frame index exactly: channel c (0..3) of frame f holds
    // ((f * 4 + c) * 4 + flavour) / 2^23, exact both as a float and as a positive 24-bit integer
    // for f < 2^19. The flavour (0..3) tells one stream's data from another's.
    int sampleCode (int64 frame, int channel, int flavour)
    {
        return (int) ((frame * 4 + channel) * 4) + (flavour & 3);
    }

    float expectedValue (int64 frame, int channel, int flavour)
    {
        return (float) sampleCode (frame, channel, flavour) / 8388608.0f;
    }

    enum class Encoding
    {
        float32,
        int24
    };

    void appendLE (juce::MemoryOutputStream& out, juce::uint32 value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            out.writeByte ((char) ((value >> (8 * i)) & 0xff));
    }

    /** Writes a WAV file by hand, so that broken variants are easy: `claimedFrames` is what the header
        says, `numFrames` what is actually written. `valueOf` overrides the frame code when given. */
    juce::File writeWav (const juce::File& file, int numChannels, int64 numFrames, Encoding encoding,
                         int flavour = 0, int64 claimedFrames = -1,
                         std::function<float (int64, int)> valueOf = {})
    {
        if (claimedFrames < 0)
            claimedFrames = numFrames;

        const int bytesPerSample = encoding == Encoding::float32 ? 4 : 3;
        const auto blockAlign = (juce::uint32) (numChannels * bytesPerSample);
        const auto claimedBytes = (juce::uint32) (claimedFrames * blockAlign);

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        appendLE (out, 36 + claimedBytes, 4);
        out.write ("WAVEfmt ", 8);
        appendLE (out, 16, 4);
        appendLE (out, encoding == Encoding::float32 ? 3 : 1, 2);
        appendLE (out, (juce::uint32) numChannels, 2);
        appendLE (out, (juce::uint32) testRate, 4);
        appendLE (out, (juce::uint32) testRate * blockAlign, 4);
        appendLE (out, blockAlign, 2);
        appendLE (out, (juce::uint32) bytesPerSample * 8, 2);
        out.write ("data", 4);
        appendLE (out, claimedBytes, 4);

        for (int64 f = 0; f < numFrames; ++f)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                if (encoding == Encoding::float32)
                {
                    const float v = valueOf ? valueOf (f, c) : expectedValue (f, c, flavour);
                    juce::uint32 bits;
                    std::memcpy (&bits, &v, 4);
                    appendLE (out, bits, 4);
                }
                else
                {
                    appendLE (out, (juce::uint32) sampleCode (f, c, flavour), 3);
                }
            }
        }

        file.getParentDirectory().createDirectory();
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    juce::File writeFlac (const juce::File& file, int numChannels, int64 numFrames, int flavour = 0)
    {
        file.deleteFile();
        juce::FlacAudioFormat flac;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (stream.get(), testRate, (unsigned int) numChannels, 24, {}, 0));

        if (writer == nullptr)
            return {};

        stream.release(); // the writer owns it now

        constexpr int block = 4096;
        std::vector<std::vector<int>> data ((size_t) numChannels, std::vector<int> (block));
        std::vector<const int*> pointers ((size_t) numChannels + 1, nullptr);

        for (int64 f0 = 0; f0 < numFrames; f0 += block)
        {
            const auto n = (int) std::min ((int64) block, numFrames - f0);

            for (int c = 0; c < numChannels; ++c)
            {
                for (int i = 0; i < n; ++i)
                    data[(size_t) c][(size_t) i] = sampleCode (f0 + i, c, flavour) << 8; // left-justified 32-bit

                pointers[(size_t) c] = data[(size_t) c].data();
            }

            writer->write (pointers.data(), n);
        }

        return file;
    }

    StreamSource sourceFor (const juce::File& file, int numChannels, int64 length)
    {
        StreamSource s;
        s.path = file.getFullPathName();
        s.sampleRate = testRate;
        s.numChannels = numChannels;
        s.lengthInSamples = length;
        return s;
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** Checks the published frames [from, to) of a slot against a fixture. Reads only below
        writePos, as a voice does. Returns a description of the first mismatch, or empty. */
    juce::String checkRing (const StreamSlot& slot, int64 from, int64 to, int fileChannels, int flavour,
                            int64 validFrames = -1)
    {
        const auto published = slot.writePos.load (std::memory_order_acquire);

        if (to > published)
            return "asked to check unpublished frames";

        for (int64 f = from; f < to; ++f)
        {
            for (int ring = 0; ring < 2; ++ring)
            {
                const int channel = fileChannels == 1 ? 0 : ring;
                const float expected = (validFrames < 0 || f < validFrames) ? expectedValue (f, channel, flavour) : 0.0f;
                const float actual = slot.ring[ring][f & StreamSlot::ringMask];

                if (! sameBits (expected, actual))
                    return "frame " + juce::String (f) + " ring " + juce::String (ring) + ": expected "
                           + juce::String (expected, 8) + ", got " + juce::String (actual, 8);
            }
        }

        return {};
    }

    /** Plays a slot as a voice would: moves readPos forward and asks for data after every step. */
    void reportBlock (StreamSlot& slot, int64 readPosition, bool audible = true)
    {
        slot.readPos.store (readPosition);
        slot.audible.store (audible);
        slot.needsFill.store (true);
    }

    //==============================================================================
    /** A format whose files open fine but whose reads fail, leaving junk in the destination
        (what a reader may do on an I/O error); or, in `blocking` mode, whose first read waits
        until the test lets it go. */
    struct ScriptedFormat : public juce::AudioFormat
    {
        struct Shared
        {
            std::atomic<int> reads { 0 };
            std::atomic<bool> readStarted { false }, readFinished { false };
            juce::WaitableEvent letReadFinish { true };
        };

        ScriptedFormat (const juce::String& extension, bool blockingReads, std::shared_ptr<Shared> sharedState)
            : juce::AudioFormat ("Scripted " + extension, juce::StringArray { extension }), blocking (blockingReads), shared (std::move (sharedState))
        {
        }

        struct Reader : public juce::AudioFormatReader
        {
            Reader (juce::InputStream* in, bool blockingReads, std::shared_ptr<Shared> sharedState)
                : juce::AudioFormatReader (in, "Scripted"), blocking (blockingReads), shared (std::move (sharedState))
            {
                sampleRate = testRate;
                bitsPerSample = 32;
                lengthInSamples = 400000;
                numChannels = 2;
                usesFloatingPointData = true;
            }

            bool readSamples (int* const* dest, int numDestChannels, int startOffset, int64 startFrame, int numSamples) override
            {
                shared->reads.fetch_add (1);

                if (blocking)
                {
                    shared->readStarted.store (true);
                    shared->letReadFinish.wait (-1);

                    for (int c = 0; c < numDestChannels; ++c)
                        if (dest[c] != nullptr)
                            for (int i = 0; i < numSamples; ++i)
                                reinterpret_cast<float*> (dest[c])[startOffset + i] = expectedValue (startFrame + i, c, 0);

                    shared->readFinished.store (true);
                    return true;
                }

                for (int c = 0; c < numDestChannels; ++c)
                    if (dest[c] != nullptr)
                        for (int i = 0; i < numSamples; ++i)
                            reinterpret_cast<float*> (dest[c])[startOffset + i] = 0.25f;

                return false;
            }

            bool blocking;
            std::shared_ptr<Shared> shared;
        };

        juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
        juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            juce::ignoreUnused (deleteStreamIfOpeningFails);
            return new Reader (in, blocking, shared);
        }

        using juce::AudioFormat::createWriterFor;

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

        bool blocking;
        std::shared_ptr<Shared> shared;
    };

    /** Captures what the system logs, from any thread. */
    struct CapturingLogger : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock sl (lock);
            messages.add (message);
            count.fetch_add (1);
        }

        juce::StringArray getMessages() const
        {
            const juce::ScopedLock sl (lock);
            return messages;
        }

        juce::CriticalSection lock;
        juce::StringArray messages;
        std::atomic<int> count { 0 };
    };

    bool streamerThreadExists()
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == "VelmoStreamer")
                return true;

        return false;
    }

    class StreamingManagerTest : public ::testing::Test
    {
    protected:
        juce::File folder = TestSupport::freshFolder ("streaming");
        StreamingManager manager;
    };
}

//==============================================================================
TEST_F (StreamingManagerTest, FillsAheadOfAMovingReaderExactlyAcrossRingWraps)
{
    constexpr int64 length = 520000; // almost two trips round the ring

    struct Case
    {
        const char* name;
        int channels;
        bool flac;
        Encoding encoding;
    };
    const Case cases[] = {
        { "mono float WAV", 1, false, Encoding::float32 },
        { "stereo 24-bit WAV", 2, false, Encoding::int24 },
        { "four-channel float WAV", 4, false, Encoding::float32 },
        { "stereo 24-bit FLAC", 2, true, Encoding::int24 },
        { "mono 24-bit FLAC", 1, true, Encoding::int24 },
    };

    manager.prepare (testRate);
    const auto lookahead = StreamingManager::lookaheadFrames (testRate, 1.0, true);
    ASSERT_EQ (lookahead, 52920);

    int flavour = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        flavour = (flavour + 1) % 4; // each case differs from the stale data of the one before
        const auto file = c.flac ? writeFlac (folder.getChildFile (juce::String (flavour) + ".flac"), c.channels, length, flavour)
                                 : writeWav (folder.getChildFile (juce::String (flavour) + ".wav"), c.channels, length, c.encoding, flavour);
        ASSERT_TRUE (file.existsAsFile());

        auto* slot = manager.acquireStream (sourceFor (file, c.channels, length), 48000, manager.getEpoch(), 1.0);
        ASSERT_NE (slot, nullptr);
        EXPECT_EQ (slot->startPos.load(), 47996);
        EXPECT_EQ (slot->readPos.load(), 47996);

        // While the voice still plays its preloaded start, the stream is filled to one lookahead.
        const int64 start = 47996;
        ASSERT_TRUE (waitUntil ([&] { return slot->writePos.load() >= start + lookahead; }));
        EXPECT_EQ (slot->writePos.load(), start + lookahead);
        EXPECT_EQ (checkRing (*slot, start, start + lookahead, c.channels, flavour), juce::String());

        // Then it keeps ahead of the reader and never laps it.
        for (int64 r = start + 1; r < length; r += 16384)
        {
            reportBlock (*slot, r);
            const auto wanted = std::min (r + lookahead, length);
            ASSERT_TRUE (waitUntil ([&] { return slot->writePos.load() >= wanted; })) << "reader at " << r;

            const auto w = slot->writePos.load();
            ASSERT_LE (w, std::min (r + StreamSlot::ringSize - StreamingManager::ringGuard, length));
            ASSERT_EQ (checkRing (*slot, r, w, c.channels, flavour), juce::String()) << "reader at " << r;
        }

        ASSERT_TRUE (waitUntil ([&] { reportBlock (*slot, length - 1000); return slot->writePos.load() == length; }));
        manager.releaseStream (slot);
    }
}

TEST_F (StreamingManagerTest, LookaheadFollowsSpeedAndAudibility)
{
    constexpr int64 length = 300000;
    const auto file = writeWav (folder.getChildFile ("a.wav"), 2, length, Encoding::float32);
    manager.prepare (testRate);

    struct Case
    {
        double speed;
        bool audible;
        int64 expected;
    };
    const Case cases[] = {
        { 1.0, true, 52920 },
        { 1.0, false, 13230 },
        { 2.5, true, 132300 },
        { 4.0, true, 132300 },
        { 0.0, true, 132300 },
        { -1.0, false, 33075 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("speed " + std::to_string (c.speed) + (c.audible ? " audible" : " silent"));
        EXPECT_EQ (StreamingManager::lookaheadFrames (testRate, c.speed, c.audible), c.expected);

        // Set the audibility on the slot the next acquisition will take (the stack is last in,
        // first out) while the streamer is stopped, so that its first fill already sees it.
        manager.stopStreamer();
        auto* probe = manager.acquireStream ({}, 0, manager.getEpoch(), 1.0);
        ASSERT_NE (probe, nullptr);
        probe->audible.store (c.audible);
        manager.releaseStream (probe);

        auto* slot = manager.acquireStream (sourceFor (file, 2, length), 0, manager.getEpoch(), c.speed);
        ASSERT_EQ (slot, probe);
        manager.prepare (testRate);
        ASSERT_TRUE (waitUntil ([&] { return slot->writePos.load() >= c.expected; }));
        EXPECT_EQ (slot->writePos.load(), c.expected);
        EXPECT_EQ (checkRing (*slot, 0, c.expected, 2, 0), juce::String());
        manager.releaseStream (slot);
    }
}

TEST_F (StreamingManagerTest, SlotsChangeHandsThroughALastInFirstOutStack)
{
    EXPECT_EQ (manager.acquireStream ({}, 0, 1, 1.0), nullptr) << "no slots before the first preparation";

    manager.prepare (testRate);
    manager.stopStreamer(); // the stack alone is under test; no streamer may hold a slot meanwhile
    ASSERT_EQ (manager.getNumSlots(), 144);

    // Starting positions: the stream begins four frames early, and never before frame 0.
    for (const auto& [position, start] : { std::pair<int64, int64> { 0, 0 }, { 4, 0 }, { 5, 1 }, { 48000, 47996 } })
    {
        auto* slot = manager.acquireStream ({}, position, manager.getEpoch(), 1.0);
        ASSERT_NE (slot, nullptr);
        EXPECT_EQ (slot->startPos.load(), start);
        EXPECT_EQ (slot->writePos.load(), start);
        EXPECT_EQ (slot->readPos.load(), start);
        manager.releaseStream (slot);
    }

    std::vector<StreamSlot*> taken;

    for (int i = 0; i < 144; ++i)
    {
        auto* slot = manager.acquireStream ({}, 0, manager.getEpoch(), 1.0);
        ASSERT_NE (slot, nullptr) << "acquisition " << i;
        EXPECT_FALSE (slot->released.load());
        taken.push_back (slot);
    }

    EXPECT_EQ (taken.front()->index, 143);
    EXPECT_EQ (manager.acquireStream ({}, 0, manager.getEpoch(), 1.0), nullptr) << "the 145th finds no slot";
    EXPECT_EQ (manager.getFreeCount(), 0);

    auto* freed = taken[50];
    manager.releaseStream (freed);
    manager.releaseStream (freed); // a second release must not push the index twice
    manager.releaseStream (nullptr);
    EXPECT_EQ (manager.getFreeCount(), 1);

    const auto generation = freed->generation.load();
    EXPECT_EQ (manager.acquireStream ({}, 0, manager.getEpoch(), 1.0), freed);
    EXPECT_EQ (freed->generation.load(), generation + 1);
    EXPECT_EQ (manager.acquireStream ({}, 0, manager.getEpoch(), 1.0), nullptr);

    for (auto* slot : taken)
        manager.releaseStream (slot);

    EXPECT_EQ (manager.getFreeCount(), 144);
}

TEST_F (StreamingManagerTest, SlotsOfAnOlderLibraryAreNeverFilledAgain)
{
    constexpr int64 length = 400000;
    const auto file = writeWav (folder.getChildFile ("a.wav"), 2, length, Encoding::float32);
    const auto source = sourceFor (file, 2, length);
    manager.prepare (testRate);

    auto* old = manager.acquireStream (source, 0, manager.getEpoch(), 1.0);
    ASSERT_TRUE (waitUntil ([&] { return old->writePos.load() >= 52920; }));

    manager.advanceEpoch();

    // A stream of the new library is filled only by a pass that began after the advance.
    auto* marker = manager.acquireStream (source, 0, manager.getEpoch(), 1.0);
    ASSERT_TRUE (waitUntil ([&] { return marker->writePos.load() >= 52920; }));

    const auto frozen = old->writePos.load();
    reportBlock (*old, 100000); // the old voice plays on and asks for more

    auto* second = manager.acquireStream (source, 0, manager.getEpoch(), 1.0);
    ASSERT_TRUE (waitUntil ([&] { return second->writePos.load() >= 52920; }));
    reportBlock (*marker, 20000);
    ASSERT_TRUE (waitUntil ([&] { return marker->writePos.load() >= 20000 + 52920; }));

    EXPECT_EQ (old->writePos.load(), frozen);
}

TEST_F (StreamingManagerTest, BrokenFilesGiveSilenceNeverStaleOrGarbageData)
{
    constexpr int64 length = 200000;
    auto failing = std::make_shared<ScriptedFormat::Shared>();
    manager.getFormatManager().registerFormat (new ScriptedFormat (".failing", false, failing), false);
    manager.prepare (testRate);

    // What the slot held before: a stream of another file, constant 0.75.
    const auto stale = writeWav (folder.getChildFile ("stale.wav"), 2, length, Encoding::float32, 0, -1,
                                 [] (int64, int) { return 0.75f; });

    const auto good = writeWav (folder.getChildFile ("good.wav"), 2, length, Encoding::float32, 1);
    const auto truncatedWav = writeWav (folder.getChildFile ("truncated.wav"), 2, 50000, Encoding::float32, 0, length);
    const auto truncatedFlac = folder.getChildFile ("truncated.flac");
    {
        const auto whole = writeFlac (folder.getChildFile ("whole.flac"), 2, length);
        juce::MemoryBlock bytes;
        whole.loadFileAsData (bytes);
        truncatedFlac.replaceWithData (bytes.getData(), bytes.getSize() / 3);
    }

    const auto garbage = folder.getChildFile ("garbage.wav");
    {
        juce::Random random (7);
        juce::MemoryBlock bytes (100000);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        garbage.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // A header claiming 12-bit samples: it opens, but the reader cannot decode a single frame.
    const auto oddDepth = folder.getChildFile ("12-bit.wav");
    {
        juce::MemoryBlock bytes;
        writeWav (oddDepth, 2, length, Encoding::int24).loadFileAsData (bytes);
        static_cast<char*> (bytes.getData())[34] = 12;
        oddDepth.replaceWithData (bytes.getData(), bytes.getSize());
    }

    const auto empty = folder.getChildFile ("empty.flac");
    empty.replaceWithText ({});
    const auto scriptedFailure = folder.getChildFile ("reads-fail.failing");
    scriptedFailure.replaceWithText ("x");

    // Float data no sample can hold: NaN, infinities and absurd magnitudes.
    const auto nonsense = writeWav (folder.getChildFile ("nonsense.wav"), 2, length, Encoding::float32, 0, -1,
                                    [] (int64 f, int c) {
                                        switch ((f + c) % 5)
                                        {
                                            case 0: return std::numeric_limits<float>::quiet_NaN();
                                            case 1: return std::numeric_limits<float>::infinity();
                                            case 2: return -std::numeric_limits<float>::infinity();
                                            case 3: return 1.0e30f;
                                            default: return expectedValue (f, c, 0);
                                        }
                                    });

    enum class Expect
    {
        nothingPublished,
        dataThenZeros,
        boundedValues
    };

    struct Case
    {
        const char* name;
        juce::File file;
        Expect expect;
        int64 validFrames;
    };
    const Case cases[] = {
        { "missing file", folder.getChildFile ("missing.wav"), Expect::nothingPublished, 0 },
        { "random bytes", garbage, Expect::nothingPublished, 0 },
        { "empty file", empty, Expect::nothingPublished, 0 },
        { "reads that fail", scriptedFailure, Expect::nothingPublished, 0 },
        { "truncated WAV", truncatedWav, Expect::dataThenZeros, 50000 },
        { "truncated FLAC", truncatedFlac, Expect::dataThenZeros, -1 },
        { "undecodable samples", oddDepth, Expect::dataThenZeros, 0 },
        { "non-finite floats", nonsense, Expect::boundedValues, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Fill a slot with the other stream, then give the same slot to the broken file.
        auto* previous = manager.acquireStream (sourceFor (stale, 2, length), 0, manager.getEpoch(), 1.0);
        ASSERT_TRUE (waitUntil ([&] { return previous->writePos.load() >= 52920; }));
        manager.releaseStream (previous);

        const auto readsBefore = failing->reads.load();
        auto* slot = manager.acquireStream (sourceFor (c.file, 2, length), 1000, manager.getEpoch(), 1.0);
        ASSERT_EQ (slot, previous);
        const int64 start = 996;

        if (c.expect == Expect::nothingPublished)
        {
            // Keep asking while two later streams are served in full: the broken one had its passes.
            for (int round = 0; round < 2; ++round)
            {
                reportBlock (*slot, start + 10);
                auto* marker = manager.acquireStream (sourceFor (good, 2, length), 0, manager.getEpoch(), 1.0);
                ASSERT_TRUE (waitUntil ([&] { return marker->writePos.load() >= 52920; }));
                manager.releaseStream (marker);
            }

            EXPECT_EQ (slot->writePos.load(), start) << "nothing may be published";

            // A file that cannot be opened fails its stream at once, reads that keep failing after
            // a few tries: either way it is not read again.
            EXPECT_TRUE (waitUntil ([&] {
                reportBlock (*slot, start + 10);
                return slot->hasFailed();
            }));

            if (c.file == scriptedFailure)
            {
                EXPECT_GE (failing->reads.load() - readsBefore, 2) << "a failed read is tried again";
            }
        }
        else
        {
            // Play it to the end: everything published is the file's data, zeros, or bounded.
            for (int64 r = start + 1; r < length; r += 20000)
            {
                reportBlock (*slot, r);
                const auto wanted = std::min (r + 52920, length);
                ASSERT_TRUE (waitUntil ([&] { return slot->writePos.load() >= wanted; }));
                const auto w = slot->writePos.load();

                for (int64 f = r; f < w; ++f)
                {
                    for (int ring = 0; ring < 2; ++ring)
                    {
                        const float v = slot->ring[ring][f & StreamSlot::ringMask];
                        ASSERT_FALSE (sameBits (v, 0.75f)) << "stale frame " << f;

                        if (c.expect == Expect::dataThenZeros)
                        {
                            const bool valid = c.validFrames >= 0 ? f < c.validFrames : ! sameBits (v, 0.0f);
                            ASSERT_TRUE (sameBits (v, valid ? expectedValue (f, ring, 0) : 0.0f)) << "frame " << f;
                        }
                        else
                        {
                            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 8.0f) << "frame " << f << ": " << v;

                            if ((f + ring) % 5 == 4)
                            {
                                ASSERT_TRUE (sameBits (v, expectedValue (f, ring, 0))) << "frame " << f;
                            }
                        }
                    }
                }
            }
        }

        manager.releaseStream (slot);
    }
}

TEST_F (StreamingManagerTest, WorkForAReacquiredSlotNeverReachesItsNewOwner)
{
    constexpr int64 length = 300000;
    const auto first = sourceFor (writeWav (folder.getChildFile ("first.wav"), 2, length, Encoding::float32, 1), 2, length);
    const auto second = sourceFor (writeWav (folder.getChildFile ("second.wav"), 2, length, Encoding::int24, 2), 2, length);
    manager.prepare (testRate);

    juce::Random random (3);

    // A just-released slot is passed over while the streamer still holds it or has not yet taken
    // its path for release; on a loaded machine the next acquisition can then find none at once.
    const auto acquire = [this] (const StreamSource& source, juce::int64 position) {
        StreamSlot* slot = nullptr;
        waitUntil ([&] { return (slot = manager.acquireStream (source, position, manager.getEpoch(), 1.0)) != nullptr; });
        return slot;
    };

    for (int round = 0; round < 300; ++round)
    {
        // The first owner starts streaming and lets go at some random moment of the fill.
        auto* a = acquire (first, random.nextInt (200000));
        ASSERT_NE (a, nullptr);
        const auto spins = random.nextInt (2000);

        for (int i = 0; i < spins; ++i)
            std::this_thread::yield();

        manager.releaseStream (a);

        auto* b = acquire (second, random.nextInt (200000));
        ASSERT_NE (b, nullptr);
        const auto start = b->startPos.load();
        ASSERT_TRUE (waitUntil ([&] { return b->writePos.load() >= start + 52920; }));
        ASSERT_EQ (checkRing (*b, start, b->writePos.load(), 2, 2), juce::String()) << "round " << round;
        manager.releaseStream (b);
    }
}

TEST_F (StreamingManagerTest, TheAudioSideNeverFreesAPathEvenWhileTheStreamerStalls)
{
    auto shared = std::make_shared<ScriptedFormat::Shared>();
    manager.getFormatManager().registerFormat (new ScriptedFormat (".slow", true, shared), false);
    const auto file = folder.getChildFile ("hangs.slow");
    file.replaceWithText ("x");
    manager.prepare (testRate);

    // Every stream's path is known only to its slot once the note has it, as after a library swap.
    const auto playAndRelease = [this] (const juce::String& path) {
        StreamSource source;
        source.path = path;
        StreamSlot* slot = nullptr;
        {
            const AllocationCounter::Scope audioSide;
            slot = manager.acquireStream (source, 0, manager.getEpoch(), 1.0);
        }

        // The note hands the slot back once its source is gone.
        source = {};
        const AllocationCounter::Scope audioSide;
        manager.releaseStream (slot);
        return slot != nullptr;
    };

    AllocationCounter::reset();

    // Slots let go while the streamer runs: it empties them as it passes.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (playAndRelease ("/nowhere/before-" + juce::String (i) + ".wav"));

    EXPECT_TRUE (waitUntil ([&] { return manager.getNumRetiredPathsWaiting() == 0; }));

    // The streamer now hangs in a disk read while far more notes start than its ring can take.
    auto* stalled = manager.acquireStream (sourceFor (file, 2, 400000), 0, manager.getEpoch(), 1.0);
    ASSERT_TRUE (waitUntil ([&] { return shared->readStarted.load(); }));
    int played = 0;

    for (int i = 0; i < 400; ++i)
        played += playAndRelease ("/nowhere/during-" + juce::String (i) + ".wav") ? 1 : 0;

    EXPECT_GE (played, StreamingManager::retireRingSize) << "notes play while the ring has room";
    EXPECT_EQ (AllocationCounter::frees.load(), 0) << "a path freed on the audio side";
    EXPECT_EQ (AllocationCounter::allocations.load(), 0);

    shared->letReadFinish.signal();
    EXPECT_TRUE (waitUntil ([&] { return manager.getNumRetiredPathsWaiting() == 0; }));
    manager.releaseStream (stalled);
}

TEST_F (StreamingManagerTest, StopAndRestartKeepTheSlotsAndCloseTheReaders)
{
    constexpr int64 length = 200000;
    const auto source = sourceFor (writeWav (folder.getChildFile ("a.wav"), 2, length, Encoding::int24, 3), 2, length);

    manager.prepare (testRate);
    EXPECT_TRUE (manager.isStreamerRunning());
    EXPECT_TRUE (waitUntil ([] { return streamerThreadExists(); })); // the thread names itself once it runs
    auto* firstSlot = manager.getSlot (0);

    auto* held = manager.acquireStream (source, 0, manager.getEpoch(), 1.0);
    ASSERT_TRUE (waitUntil ([&] { return held->writePos.load() >= 52920; }));

    manager.stopStreamer();
    EXPECT_FALSE (manager.isStreamerRunning());
    EXPECT_TRUE (waitUntil ([] { return ! streamerThreadExists(); }));
    EXPECT_EQ (manager.getNumOpenReaders(), 0);
    manager.stopStreamer(); // stopping twice is harmless

    // The voice keeps its slot; it is simply not refilled while the streamer is stopped.
    reportBlock (*held, 1000);

    manager.prepare (48000.0);
    EXPECT_TRUE (manager.isStreamerRunning());
    EXPECT_TRUE (waitUntil ([] { return streamerThreadExists(); }));
    EXPECT_EQ (manager.getSlot (0), firstSlot) << "slots are never reallocated";
    EXPECT_EQ (manager.getSampleRate(), 48000.0);

    // At 48 kHz the lookahead is 57600 frames; the reader at 1000 plays from the stream.
    ASSERT_TRUE (waitUntil ([&] { return held->writePos.load() >= 1000 + 57600; }));
    EXPECT_EQ (checkRing (*held, 1000, held->writePos.load(), 2, 3), juce::String());
    manager.releaseStream (held);
}

TEST_F (StreamingManagerTest, StoppingWaitsForASlowReadInsteadOfKillingTheThread)
{
    auto shared = std::make_shared<ScriptedFormat::Shared>();
    manager.getFormatManager().registerFormat (new ScriptedFormat (".slow", true, shared), false);
    const auto file = folder.getChildFile ("hangs.slow");
    file.replaceWithText ("x");

    CapturingLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    manager.prepare (testRate);

    // Starting just before the ring's end, the fill takes two chunks; the first one hangs.
    auto* slot = manager.acquireStream (sourceFor (file, 2, 400000), 262100, manager.getEpoch(), 1.0);
    ASSERT_TRUE (waitUntil ([&] { return shared->readStarted.load(); }));

    // The read is let go only once the stop has outlasted its 2000 ms and said so.
    std::thread releaser ([&] {
        waitUntil ([&] { return logger.count.load() > 0; }, 60000);
        shared->letReadFinish.signal();
    });

    manager.stopStreamer();
    releaser.join();
    juce::Logger::setCurrentLogger (nullptr);

    EXPECT_FALSE (manager.isStreamerRunning());
    EXPECT_TRUE (shared->readFinished.load()) << "the thread finished its read rather than being killed";
    EXPECT_EQ (shared->reads.load(), 1) << "the loop answers the exit flag before the next chunk";
    ASSERT_GE (logger.getMessages().size(), 1);
    EXPECT_TRUE (logger.getMessages()[0].contains ("VelmoStreamer"));
    EXPECT_EQ (slot->writePos.load(), 262144) << "the chunk read is published, the next one never read";
    manager.releaseStream (slot);
}

TEST_F (StreamingManagerTest, OfflineRenderingWaitsForDataWithinItsBound)
{
    constexpr int64 length = 400000;
    const auto source = sourceFor (writeWav (folder.getChildFile ("a.wav"), 2, length, Encoding::float32), 2, length);
    manager.prepare (testRate);

    auto* slot = manager.acquireStream (source, 0, manager.getEpoch(), 1.0);
    ASSERT_TRUE (waitUntil ([&] { return slot->writePos.load() >= 52920; }));

    // The voice jumps ahead without asking for data: the offline wait asks and waits for it.
    slot->readPos.store (100000);
    manager.setOfflineMode (true);
    manager.waitForOfflineData (512);
    EXPECT_GE (slot->writePos.load(), 100000 + 2576);

    // With nothing to fill the slot, the wait gives up after 400 waits of 5 ms; in real time it never waits.
    manager.stopStreamer();
    slot->readPos.store (300000);

    auto started = std::chrono::steady_clock::now();
    manager.waitForOfflineData (512);
    EXPECT_GE (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (2000));

    manager.setOfflineMode (false);
    started = std::chrono::steady_clock::now();
    manager.waitForOfflineData (512);
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (1500));

    manager.releaseStream (slot);
}

TEST_F (StreamingManagerTest, AnOfflineBlockDoesNotWaitForAStreamWhoseFileVanished)
{
    constexpr int64 length = 400000;
    const auto kept = sourceFor (writeWav (folder.getChildFile ("kept.wav"), 2, length, Encoding::float32), 2, length);
    const auto vanishedFile = writeWav (folder.getChildFile ("vanished.wav"), 2, length, Encoding::float32);
    const auto vanished = sourceFor (vanishedFile, 2, length);
    ASSERT_TRUE (vanishedFile.deleteFile());
    manager.prepare (testRate);
    manager.setOfflineMode (true);

    auto* good = manager.acquireStream (kept, 0, manager.getEpoch(), 1.0);
    auto* gone = manager.acquireStream (vanished, 0, manager.getEpoch(), 1.0);

    // Block after block, the wait ends as soon as the readable stream has its frames: the stream
    // that cannot be opened fails once and is never waited for (each block used to wait out the
    // full limit for it).
    const auto started = std::chrono::steady_clock::now();

    for (int64 block = 0; block < 8; ++block)
    {
        const auto position = block * 512;
        reportBlock (*good, position);
        reportBlock (*gone, position);
        manager.waitForOfflineData (512);
        EXPECT_GE (good->writePos.load(), position + 2576);
    }

    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::milliseconds (StreamingManager::offlineWaitLimitMs));
    EXPECT_TRUE (gone->hasFailed());
    EXPECT_FALSE (good->hasFailed());
    EXPECT_EQ (gone->writePos.load(), gone->startPos.load());

    // The slot serves its next stream as any other.
    manager.releaseStream (gone);
    auto* next = manager.acquireStream (kept, 0, manager.getEpoch(), 1.0);
    ASSERT_EQ (next, gone);
    EXPECT_FALSE (next->hasFailed());
    manager.waitForOfflineData (512);
    EXPECT_GE (next->writePos.load(), 2576);

    manager.releaseStream (next);
    manager.releaseStream (good);
}

TEST_F (StreamingManagerTest, OfflineRenderingFillsManyStreamsSideBySideExactly)
{
    // More streams than filling threads, FLAC and WAV, each read block by block as a render
    // reads them; after each wait every stream holds the block's frames, and they are its own.
    // No stream runs further ahead of its reader than its offline reach (half the real-time
    // lookahead here), so what a voice may never play is not decoded.
    constexpr int64 length = 300000;
    constexpr int numStreams = 12;
    constexpr int blockSize = 1024;
    const int64 need = blockSize * 5 + 16;
    const int64 reach = std::max (StreamingManager::lookaheadFrames (testRate, 1.0, true) / StreamingManager::offlineReachDivisor,
                                  StreamingManager::offlineReachBlocks * need);
    manager.prepare (testRate);
    manager.setOfflineMode (true);

    std::vector<StreamSlot*> streams;

    for (int i = 0; i < numStreams; ++i)
    {
        const auto name = folder.getChildFile ("offline" + juce::String (i));
        const auto file = i % 3 == 0 ? writeWav (name.withFileExtension ("wav"), 2, length, Encoding::int24, i)
                                     : writeFlac (name.withFileExtension ("flac"), 2, length, i);
        streams.push_back (manager.acquireStream (sourceFor (file, 2, length), 48000, manager.getEpoch(), 1.0));
        ASSERT_NE (streams.back(), nullptr);
    }

    for (int64 r = 47996; r < length; r += blockSize)
    {
        for (auto* slot : streams)
            reportBlock (*slot, r);

        manager.waitForOfflineData (blockSize);

        for (int i = 0; i < numStreams; ++i)
        {
            const auto wanted = std::min (r + need, length);
            ASSERT_GE (streams[(size_t) i]->writePos.load(), wanted) << "stream " << i << " at " << r;
            ASSERT_LE (streams[(size_t) i]->writePos.load(), r + reach) << "stream " << i << " at " << r;
            ASSERT_EQ (checkRing (*streams[(size_t) i], r, wanted, 2, i), juce::String()) << "stream " << i << " at " << r;
        }
    }

    for (auto* slot : streams)
        manager.releaseStream (slot);

    // The decoders end with the streamer, and their readers are closed.
    manager.stopStreamer();
    EXPECT_EQ (manager.getNumOpenReaders(), 0);
}

TEST (StreamingManagerHash, MatchesTheCacheRuleWithoutOverflowing)
{
    EXPECT_EQ (StreamingManager::hashPath ({}), 0);
    EXPECT_EQ (StreamingManager::hashPath ("ab"), 97 * 101 + 98);
    EXPECT_EQ (StreamingManager::hashPath (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))), 0xe9); // decoded code point

    // A long path wraps in 64 bits (and must not trip the undefined-behaviour checks).
    const juce::String longPath = juce::String::repeatedString ("/samples/close/C4_v64_rr1.flac", 20);
    juce::uint64 expected = 0;

    for (auto p = longPath.getCharPointer(); ! p.isEmpty();)
        expected = expected * 101u + (juce::uint64) p.getAndAdvance();

    EXPECT_EQ (StreamingManager::hashPath (longPath), (juce::int64) expected);
}
