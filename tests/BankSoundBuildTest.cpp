/*
 * Writes small banks of synthetic recordings to disk, has the engine build sounds from them and
 * checks the results against values worked out from the files' notes, velocities and silent
 * lead-ins. File names carry the note, velocity and round robin, so a test sets the mapping
 * through names and the audio through lengths, levels and lead-ins. Some builds run with a loader
 * thread and others with a null one. The range, pool size and level rules are also tested
 * directly, without files. Sounds are read through raw pointers, so the array or load result
 * holding them must stay alive meanwhile.
 */
#include "sampler/BuildPool.h"
#include "sampler/LevelMatcher.h"
#include "sampler/SamplerEngine.h"

#include "LoaderThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
    /** A 16-bit WAV or FLAC (by extension): `lead` silent frames, then a decaying tone at `level`. */
    void writeWav (const juce::File& file, int frames, int lead, float level, double rate = 48000.0, int channels = 1)
    {
        file.getParentDirectory().createDirectory();
        // A JUCE file output stream appends to an existing file, so an older file has to go first
        // or its bytes would precede the new header.
        file.deleteFile();
        juce::AudioBuffer<float> buffer (channels, frames);
        buffer.clear();

        // The tone decays by a factor of e every 800 frames, counted from the end of the lead-in,
        // so the loud part starts there and the onset follows `lead`. The samples before it stay
        // at the zero that clear() wrote.
        for (int c = 0; c < channels; ++c)
            for (int i = lead; i < frames; ++i)
                buffer.setSample (c, i, level * std::exp (-(float) (i - lead) / 800.0f) * std::sin ((float) i * 0.11f));

        std::unique_ptr<juce::OutputStream> out (file.createOutputStream());
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormat> format;

        if (file.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), rate, (unsigned int) channels, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // A writer that was created owns the stream and deletes it, so the pointer lets go here.
        // It must not do so before the check above: when no writer is created, the stream still
        // belongs to `out`.
        out.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
    }

    /** Cuts the last bytes off a file, as an interrupted copy leaves it. */
    void truncate (const juce::File& file, int bytes)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        // `bytes` must not exceed the file's size, because the subtraction is unsigned. The header
        // stays as written, so it still states the full length while the data ends early.
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize() - (size_t) bytes));
    }

    // Octaves count so that note 60 is C4: 60 % 12 picks "C" and 60 / 12 - 1 gives 4. Note 63
    // gives "Eb4"; the table mixes sharps and flats, and the spot checks look names up in this
    // spelling.
    juce::String sampleName (int note, int velocity, int roundRobin)
    {
        static const char* names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
        return juce::String (names[note % 12]) + juce::String (note / 12 - 1) + "_v" + juce::String (velocity) + "_rr" + juce::String (roundRobin);
    }

    /** A bank of 24 notes x 3 velocities (72 entries, enough for the pool): close and overhead for every
        entry, room for every other note; lead-ins vary so that every sound has its own onsets. */
    juce::File makeLargeBank()
    {
        auto bank = TestSupport::freshFolder ("bank").getChildFile ("normal");
        int index = 0;

        for (int note = 40; note < 64; ++note)
        {
            for (int velocity : { 30, 90, 127 })
            {
                const auto name = sampleName (note, velocity, 1 + index % 2) + ".wav";
                // Lead-ins run from 64 to 160 frames and repeat after 13 entries. The last entry,
                // index 71, gets 64 + 8 * 6 = 112 frames for close and 208 for overhead, a fixed
                // 96 later.
                const int lead = 64 + 8 * (index % 13);
                writeWav (bank.getChildFile ("close").getChildFile (name), 1500, lead, 0.2f + 0.004f * (float) index);
                writeWav (bank.getChildFile ("overhead").getChildFile (name), 1500, lead + 96, 0.1f);

                // Even notes get a stereo room file at 44.1 kHz beside mono files at 48 kHz, so
                // the pool comparison also covers mixed rates, channel counts and microphone
                // counts.
                if (note % 2 == 0)
                    writeWav (bank.getChildFile ("room").getChildFile (name), 1500, lead + 288, 0.05f, 44100.0, 2);

                ++index;
            }
        }

        return bank;
    }

    // Keeps the array's order, which the comparisons by index rely on. A sound of another type
    // would come out as null, and the callers expect piano sounds throughout.
    std::vector<PianoSound*> pianoSounds (const SamplerEngine::SoundArray& sounds)
    {
        std::vector<PianoSound*> result;

        for (auto* s : sounds)
            result.push_back (dynamic_cast<PianoSound*> (s));

        return result;
    }

    void expectSameSound (const PianoSound& a, const PianoSound& b)
    {
        SCOPED_TRACE (a.name);
        EXPECT_EQ (a.name, b.name);
        EXPECT_EQ (a.note, b.note);
        EXPECT_EQ (a.velocity, b.velocity);
        EXPECT_EQ (a.roundRobin, b.roundRobin);
        EXPECT_EQ (a.bank, b.bank);
        EXPECT_EQ (a.keyLow, b.keyLow);
        EXPECT_EQ (a.keyHigh, b.keyHigh);
        EXPECT_EQ (a.velLow, b.velLow);
        EXPECT_EQ (a.velHigh, b.velHigh);
        EXPECT_EQ (a.firstMic, b.firstMic);
        EXPECT_EQ (a.micCount, b.micCount);
        EXPECT_EQ (a.stereo, b.stereo);
        EXPECT_EQ (a.sourceRate, b.sourceRate);
        EXPECT_EQ (a.hasMic, b.hasMic);
        EXPECT_EQ (a.micStreamed, b.micStreamed);
        EXPECT_EQ (a.micLength, b.micLength);
        EXPECT_EQ (a.onset, b.onset);

        for (size_t m = 0; m < 3; ++m)
        {
            EXPECT_EQ (a.micStream[m].path, b.micStream[m].path);
            EXPECT_EQ (a.micStream[m].lengthInSamples, b.micStream[m].lengthInSamples);
            // The shapes must match before the samples are compared, since the byte count is taken
            // from `a` and a shorter `b` would be read past its end. A mismatch leaves this helper
            // but not the calling test, so later pairs are still compared.
            ASSERT_EQ (a.micBuffer[m].getNumChannels(), b.micBuffer[m].getNumChannels());
            ASSERT_EQ (a.micBuffer[m].getNumSamples(), b.micBuffer[m].getNumSamples());

            for (int c = 0; c < a.micBuffer[m].getNumChannels(); ++c)
                EXPECT_EQ (0, std::memcmp (a.micBuffer[m].getReadPointer (c), b.micBuffer[m].getReadPointer (c),
                                           sizeof (float) * (size_t) a.micBuffer[m].getNumSamples()));
        }
    }
}

TEST (BankSoundBuild, RangesMeetInTheMiddle)
{
    using Pairs = std::vector<std::pair<int, std::pair<int, int>>>;
    struct Case
    {
        std::vector<int> keys;
        int lowest;
        bool pedalTop;
        Pairs expected;
    };

    // Neighbours split at their midpoint, rounded down for the lower key's end and up for the
    // higher key's start: 21 and 24 meet at 22.5, giving 22 and 23. The first range starts at
    // `lowest`. With `pedalTop` the last range ends 12 above its key but no higher than 127: 64
    // gives 76, 100 gives 112, and 127 stays at 127.
    const Case cases[] = {
        { { 21, 24, 27 }, 0, false, { { 21, { 0, 22 } }, { 24, { 23, 25 } }, { 27, { 26, 127 } } } },
        { { 60, 64 }, 0, false, { { 60, { 0, 62 } }, { 64, { 62, 127 } } } }, // an even gap: 62 in both
        { { 60 }, 0, false, { { 60, { 0, 127 } } } },
        { { 40, 80, 127 }, 1, false, { { 40, { 1, 60 } }, { 80, { 60, 103 } }, { 127, { 104, 127 } } } },
        { { 40, 80, 127 }, 1, true, { { 40, { 1, 60 } }, { 80, { 60, 103 } }, { 127, { 104, 127 } } } },
        { { 40, 100 }, 1, true, { { 40, { 1, 70 } }, { 100, { 70, 112 } } } }, // pedal bank tops out at 112
        { { 64 }, 1, false, { { 64, { 1, 127 } } } },
        { { 64 }, 1, true, { { 64, { 1, 76 } } } },
    };

    for (const auto& c : cases)
    {
        const auto table = BankBuilder::rangeTable (c.keys, c.lowest, c.pedalTop);
        ASSERT_EQ (table.size(), c.expected.size());

        for (const auto& [key, range] : c.expected)
            EXPECT_EQ (table.at (key), range) << "key " << key << (c.pedalTop ? " (pedal)" : "");
    }
}

TEST (BankSoundBuild, PoolSizeFollowsTheProcessors)
{
    struct Case
    {
        int entries, processors, workers;
    };

    // Below 64 entries no workers are expected. From there on the values fit one less than the
    // processors, held between 2 and 8: 4 processors give 3, 16 give 8, and a single one still
    // gives 2.
    for (const auto& c : { Case { 63, 16, 0 }, Case { 64, 2, 2 }, Case { 64, 4, 3 }, Case { 64, 16, 8 }, Case { 500, 1, 2 } })
        EXPECT_EQ (BuildPool::poolWorkers (c.entries, c.processors), c.workers) << c.entries << " entries, " << c.processors << " processors";
}

TEST (BankSoundBuild, PoolAndSerialBuildTheSameSounds)
{
    const auto bank = makeLargeBank();
    SamplerEngine engine;

    SamplerEngine::SoundArray serial, pooled;
    const int serialRoundRobins = engine.buildBankSounds (bank, SampleBank::normal, true, serial, nullptr);

    int pooledRoundRobins = 0;
    LoaderThread::runAndWait ([&] (juce::Thread& thread) {
        pooledRoundRobins = engine.buildBankSounds (bank, SampleBank::normal, true, pooled, &thread);
    });

    EXPECT_EQ (serialRoundRobins, 2);
    EXPECT_EQ (pooledRoundRobins, 2);
    // Both sizes are asserted before the loop below, which walks the first list and indexes the
    // second by the same position. The pool must therefore also deliver its sounds in the serial
    // order, whatever order its workers finish in.
    ASSERT_EQ (serial.size(), 72);
    ASSERT_EQ (pooled.size(), 72);
    EXPECT_FLOAT_EQ (engine.getProgress(), 1.0f);

    const auto a = pianoSounds (serial), b = pianoSounds (pooled);

    for (size_t i = 0; i < a.size(); ++i)
        expectSameSound (*a[i], *b[i]);

    // Spot checks against the rules: Eb4 (63) is the highest note and odd, so it has no room recording.
    int checked = 0;

    for (auto* s : a)
    {
        if (s->name != "Eb4_v127_rr2")
            continue;

        ++checked;
        EXPECT_EQ (s->note, 63);
        // The neighbour below is 62, so the split at 62.5 starts this range at 63, and with no
        // higher note it runs to 127. Velocities 90 and 127 meet at 108.5, hence 109.
        EXPECT_EQ (s->keyLow, 63);
        EXPECT_EQ (s->keyHigh, 127);
        EXPECT_EQ (s->velLow, 109);
        EXPECT_EQ (s->velHigh, 127);
        EXPECT_EQ (s->micCount, 2);
        EXPECT_FALSE (s->hasMic[2]);
        // The overhead file's lead-in is 96 frames longer than the close file's, and both are at
        // 48 kHz, so the detected onsets must differ by just that.
        EXPECT_EQ (s->onset[1] - s->onset[0], 96);
    }

    // Without this count the checks above would pass unseen if no sound carried the name.
    EXPECT_EQ (checked, 1);
}

// The preloads of a load are cut from one arena, which stays as long as any sound of the load.
TEST (BankSoundBuild, PreloadsOfALoadShareAnArenaThatLastsAsLongAsASound)
{
    const auto bank = makeLargeBank();
    SamplerEngine engine;
    auto result = std::make_unique<SamplerEngine::LoadResult>();

    LoaderThread::runAndWait ([&] (juce::Thread& thread) {
        EXPECT_TRUE (engine.loadBanks (bank.getParentDirectory(), "normal", *result, &thread));
    });

    const auto sounds = pianoSounds (result->sounds);
    ASSERT_EQ (sounds.size(), 72u);
    // A null arena has to be ruled out first, or sounds that all lacked one would pass the
    // comparison below.
    ASSERT_NE (sounds[0]->arena, nullptr);

    for (auto* s : sounds)
        EXPECT_EQ (s->arena, sounds[0]->arena) << s->name;

    // This reference keeps one sound alive past the reset below, and with it the buffer that
    // `buffer` refers to. The other pointers in `sounds` must not be used after that reset. The
    // samples are copied beforehand to have something to compare with.
    const PianoSound::Ptr kept (sounds[17]);
    const auto& buffer = kept->micBuffer[(size_t) MicId::overhead];
    ASSERT_EQ (buffer.getNumSamples(), 1500);
    const std::vector<float> before (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());

    result.reset(); // every other sound goes

    // A count of one means the kept sound is the arena's last holder: neither the load result nor
    // the builder still has a reference.
    EXPECT_EQ (kept->arena->getReferenceCount(), 1);
    EXPECT_EQ (0, std::memcmp (before.data(), buffer.getReadPointer (0), before.size() * sizeof (float)));
}

TEST (BankSoundBuild, MicMaskAndUnreadableFiles)
{
    auto bank = TestSupport::freshFolder ("mask").getChildFile ("normal");

    for (int note : { 60, 62, 64, 65 })
        for (const char* mic : { "close", "overhead", "room" })
            writeWav (bank.getChildFile (mic).getChildFile (sampleName (note, 80, 1) + ".wav"), 3000, 100, 0.3f);

    // D4 and G4: the close file is cut short; E4: its overhead file is not audio at all; F4: the room file
    // is cut short.
    writeWav (bank.getChildFile ("close").getChildFile ("G4_v80_rr1.flac"), 3000, 100, 0.3f);
    // G4 has a close recording and nothing else, and D4 keeps an intact room file. Both are
    // expected to vanish, so an unreadable close file costs the whole note, while a bad overhead
    // or room file costs just that microphone.
    truncate (bank.getChildFile ("close").getChildFile ("G4_v80_rr1.flac"), 100);
    truncate (bank.getChildFile ("close").getChildFile ("D4_v80_rr1.wav"), 2000);
    bank.getChildFile ("overhead").getChildFile ("E4_v80_rr1.wav").replaceWithText ("not audio");
    truncate (bank.getChildFile ("room").getChildFile ("F4_v80_rr1.wav"), 10);
    bank.getChildFile ("close").getChildFile ("readme.txt").replaceWithText ("ignored");

    SamplerEngine engine;
    // Bit 0 is close, bit 1 overhead and bit 2 room, matching the indices of `hasMic`: 5 is 1 + 4.
    engine.setMicMask (5); // close and room

    SamplerEngine::SoundArray sounds;
    EXPECT_EQ (engine.buildBankSounds (bank, SampleBank::normal, true, sounds, nullptr), 1);

    const auto built = pianoSounds (sounds);
    ASSERT_EQ (built.size(), 3u); // D4 and G4 are gone

    const auto c4 = built[0], e4 = built[1], f4 = built[2];
    EXPECT_EQ (c4->note, 60);
    EXPECT_FALSE (c4->hasMic[1]); // the overhead file exists but is not wanted
    EXPECT_EQ (c4->micCount, 2);
    EXPECT_EQ (c4->keyLow, 0);
    // C4 and D4 meet at 61. Had the ranges been made from the surviving sounds, C4 and E4 would
    // have met at 62.
    EXPECT_EQ (c4->keyHigh, 61); // D4 was listed, so its range is not handed to its neighbours
    EXPECT_EQ (e4->note, 64);
    EXPECT_EQ (e4->micCount, 2);
    EXPECT_EQ (f4->note, 65);
    EXPECT_FALSE (f4->hasMic[2]);
    EXPECT_EQ (f4->micCount, 1);
    // The same holds at the top: F4 at 65 and the dropped G4 at 67 meet at 66, although F4 is the
    // highest sound left and would otherwise reach 127.
    EXPECT_EQ (f4->keyHigh, 66);

    // With every microphone wanted, the unreadable overhead file leaves only that microphone out.
    engine.setMicMask (7);
    SamplerEngine::SoundArray all;
    engine.buildBankSounds (bank, SampleBank::normal, false, all, nullptr);
    const auto whole = pianoSounds (all);
    ASSERT_EQ (whole.size(), 3u);
    EXPECT_EQ (whole[0]->micCount, 3);
    EXPECT_FALSE (whole[0]->micStreamed[0]);
    EXPECT_FALSE (whole[1]->hasMic[1]);
    EXPECT_EQ (whole[1]->micCount, 2);
}

TEST (BankSoundBuild, MissingVelocityLeavesAGap)
{
    auto bank = TestSupport::freshFolder ("gap").getChildFile ("normal");
    writeWav (bank.getChildFile ("close/C4_v40_rr1.wav"), 1000, 64, 0.3f);
    writeWav (bank.getChildFile ("close/C4_v100_rr1.wav"), 1000, 64, 0.3f);
    writeWav (bank.getChildFile ("close/D4_v40_rr1.wav"), 1000, 64, 0.3f);

    SamplerEngine engine;
    SamplerEngine::SoundArray sounds;
    engine.buildBankSounds (bank, SampleBank::normal, true, sounds, nullptr);

    for (auto* s : pianoSounds (sounds))
        if (s->note == 62)
        {
            // Velocities 40 and 100, taken over the whole bank, meet at 70. A range made from D4's
            // single velocity would run up to 127 and hide the gap.
            EXPECT_LT (s->velHigh, 100) << "D4 has no loud recording, so nothing of D4 answers velocity 100";
        }
}

TEST (BankSoundBuild, ExitRequestDropsTheBank)
{
    const auto bank = makeLargeBank();
    SamplerEngine engine;
    SamplerEngine::SoundArray sounds;
    int result = -1;

    LoaderThread::runAndWait ([&] (juce::Thread& thread) {
        // The request is made before the build starts, so the outcome does not depend on timing.
        // `result` begins at -1 to show that the 0 comes from the call.
        thread.signalThreadShouldExit();
        result = engine.buildBankSounds (bank, SampleBank::normal, true, sounds, &thread);
    });

    EXPECT_EQ (result, 0);
    EXPECT_TRUE (sounds.isEmpty());
}

TEST (BankSoundBuild, LevelMatch)
{
    // Samples alternate between plus and minus `level`, so the RMS from the onset on equals
    // `level` over a window of any length, and the expected gain is simply the normal level
    // divided by the pedal level.
    const auto buffer = [] (int lead, int frames, float level, int channels = 1) {
        juce::AudioBuffer<float> b (channels, lead + frames);
        b.clear();

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, lead + i, (i % 2 == 0 ? level : -level));

        return b;
    };

    const auto normal = buffer (100, 4000, 0.1f);

    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> pedal;
        std::optional<float> gain;
    };
    // The lead-ins differ from the normal buffer's 100 frames, so the levels agree only if each
    // window starts at its own onset. 0.1 / 0.001 would be 100 and is held at 4. The stereo case
    // expects 1, so a second channel must not add to the level.
    const Case cases[] = {
        { "ten times louder", buffer (50, 4000, 1.0f), 0.1f },
        { "a hundredth", buffer (50, 4000, 0.001f), 4.0f }, // clamped, not 100
        { "silent", buffer (0, 4000, 0.0f), std::nullopt },
        { "stereo, same rms", buffer (10, 4000, 0.1f, 2), 1.0f },
        { "too short", buffer (0, 255, 0.2f), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto gain = LevelMatcher::levelMatchGain (c.pedal, normal);
        // Once both are known to agree on having a value, testing `gain` alone is enough to
        // dereference the two.
        ASSERT_EQ (gain.has_value(), c.gain.has_value());

        if (gain)
        {
            EXPECT_NEAR (*gain, *c.gain, 1.0e-5f);
        }
    }

    // 300 frames after both onsets: the window is exactly 300 frames, so the pedal's loud tail beyond is not heard.
    auto shortNormal = buffer (20, 300, 0.1f);
    auto pedal = buffer (20, 900, 0.2f);

    // The tail starts at frame 320, which is the 20-frame lead-in plus the 300-frame window.
    // Counting it would raise the pedal's RMS from 0.2 to about 0.74 and drop the gain from 0.5 to
    // about 0.13.
    for (int i = 320; i < 920; ++i)
        pedal.setSample (0, i, 0.9f);

    const auto gain300 = LevelMatcher::levelMatchGain (pedal, shortNormal);
    ASSERT_TRUE (gain300.has_value());
    EXPECT_NEAR (*gain300, 0.5f, 1.0e-5f);

    // The pedal has 900 frames after its onset here, so the refusal comes from the normal side:
    // the shorter of the two decides.
    EXPECT_FALSE (LevelMatcher::levelMatchGain (pedal, buffer (20, 255, 0.1f)).has_value()); // 255 frames: nothing
}
