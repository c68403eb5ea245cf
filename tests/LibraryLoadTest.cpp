#include "sampler/SamplerEngine.h"

#include "HangWatchdog.h"
#include "LoaderThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    // Constants of tools/make-test-library (copied, as its header asks).
    constexpr int overheadDelayFrames = 96;
    constexpr int roomDelayFrames = 288;
    constexpr double sustainPedalLevelRatio = 1.6;

    /** loadBanks on a thread of its own, as the library load thread calls it. */
    bool loadOnThread (SamplerEngine& engine, const juce::File& root, SamplerEngine::LoadResult& result)
    {
        bool ok = false;
        LoaderThread::runAndWait ([&] (juce::Thread& t) { ok = engine.loadBanks (root, "normal", result, &t); });
        return ok;
    }

    const juce::File& library (const juce::String& profile)
    {
        static std::map<juce::String, juce::File> made;

        if (made.count (profile) == 0)
        {
            auto folder = TestSupport::freshFolder (profile);
            EXPECT_TRUE (TestSupport::makeLibrary (folder, profile));
            made[profile] = folder;
        }

        return made[profile];
    }

    std::vector<PianoSound*> soundsOf (const SamplerEngine::LoadResult& result, SampleBank bank)
    {
        std::vector<PianoSound*> list;

        for (auto* s : result.sounds)
            if (auto* p = dynamic_cast<PianoSound*> (s); p != nullptr && p->bank == (int) bank)
                list.push_back (p);

        return list;
    }

    std::vector<int> lengthsOf (const std::vector<NoiseSample>& list)
    {
        std::vector<int> lengths;

        for (const auto& s : list)
            lengths.push_back (s.buffer.getNumSamples());

        return lengths;
    }

    std::vector<int> lengthsOf (const std::vector<FeltSample>& list)
    {
        std::vector<int> lengths;

        for (const auto& s : list)
            lengths.push_back (s.buffer.getNumSamples());

        return lengths;
    }
}

TEST (LibraryLoad, MiniLibraryLoadsEveryBankAndSet)
{
    SamplerEngine engine;
    SamplerEngine::LoadResult result;
    ASSERT_TRUE (loadOnThread (engine, library ("mini"), result));

    EXPECT_TRUE (result.complete);
    EXPECT_EQ (result.sounds.size(), 72);
    EXPECT_EQ (result.maxRoundRobin, 2);
    EXPECT_TRUE (result.hasSustainPedal);
    EXPECT_TRUE (result.hasUnaCorda);
    EXPECT_TRUE (result.hasHalfSpeed);
    EXPECT_TRUE (result.hasVinyl);

    // Note ranges from C2 C4 A4 C6, velocity ranges from 40 80 120 (the pedal bank's top is 120 + 12 → 127).
    const std::map<int, std::pair<int, int>> noteRanges { { 36, { 0, 48 } }, { 60, { 48, 64 } }, { 69, { 65, 76 } }, { 84, { 77, 127 } } };
    const std::map<int, std::pair<int, int>> velRanges { { 40, { 1, 60 } }, { 80, { 60, 100 } }, { 120, { 100, 127 } } };

    for (int b = 0; b < LibraryLayout::numBanks; ++b)
    {
        const auto sounds = soundsOf (result, (SampleBank) b);
        EXPECT_EQ (sounds.size(), b == 0 ? 24u : 12u) << "bank " << b;

        for (auto* s : sounds)
        {
            SCOPED_TRACE (s->name + " in bank " + juce::String (b));
            EXPECT_EQ (std::make_pair (s->keyLow, s->keyHigh), noteRanges.at (s->note));
            EXPECT_EQ (std::make_pair (s->velLow, s->velHigh), velRanges.at (s->velocity));
            EXPECT_EQ (s->micCount, 3);
            EXPECT_TRUE (s->micStreamed[0] && s->micStreamed[1] && s->micStreamed[2]);
            EXPECT_EQ (s->micBuffer[0].getNumSamples(), 48000);
            EXPECT_EQ (s->micLength[0], 64000);

            // The generated attacks are sharp enough for exact onsets in the loud recordings of the two
            // bright banks; soft and darker recordings rise more slowly and are found a window step later.
            if (b <= (int) SampleBank::sustainpedal && s->velocity >= 80)
            {
                EXPECT_EQ (s->onset[0], 24);
                EXPECT_EQ (s->onset[1] - s->onset[0], overheadDelayFrames);
                EXPECT_EQ (s->onset[2] - s->onset[0], roomDelayFrames);
            }
            EXPECT_EQ (s->roundRobin, b == 0 ? s->roundRobin : 1);

            for (size_t m = 0; m < 3; ++m)
            {
                if (b == (int) SampleBank::sustainpedal)
                    EXPECT_NEAR (s->micGain[m], 1.0 / sustainPedalLevelRatio, 0.003) << "mic " << m;
                else
                    EXPECT_EQ (s->micGain[m], 1.0f) << "mic " << m;
            }
        }
    }

    // Mechanical noises: 5 files per register for hammer and keys, 3 pedal files (mid register).
    ASSERT_NE (result.mechanicalNoises, nullptr);
    const auto& noises = *result.mechanicalNoises;
    EXPECT_TRUE (noises.loaded);
    ASSERT_EQ (noises.hammer.size(), 3u);
    EXPECT_EQ (lengthsOf (noises.hammer[0]), (std::vector<int> { 2000, 2100, 2200, 2300, 2400 }));
    EXPECT_EQ (lengthsOf (noises.hammer[2]), (std::vector<int> { 3000, 3100, 3200, 3300, 3400 }));
    EXPECT_EQ (lengthsOf (noises.keyDown[1]), (std::vector<int> { 4500, 4600, 4700, 4800, 4900 }));
    EXPECT_EQ (lengthsOf (noises.keyUp[1]), (std::vector<int> { 6500, 6600, 6700, 6800, 6900 }));
    EXPECT_EQ (lengthsOf (noises.pedal[1]), (std::vector<int> { 8500, 8600, 8700 }));
    EXPECT_EQ (lengthsOf (noises.pedalUp[1]), (std::vector<int> { 10500, 10600, 10700 }));
    EXPECT_TRUE (noises.pedal[0].empty() && noises.pedal[2].empty());

    for (const auto& s : noises.hammer[1])
    {
        float peak = 0.0f;

        for (int c = 0; c < s.buffer.getNumChannels(); ++c)
            peak = juce::jmax (peak, s.buffer.getMagnitude (c, 0, s.buffer.getNumSamples()));

        EXPECT_LE (peak, 0.1f + 1.0e-6f); // peak-normalised (the fades may take a little off)
        EXPECT_GT (peak, 0.05f);
        EXPECT_EQ (s.buffer.getSample (0, 0), 0.0f); // faded in
    }

    // Movement loops.
    ASSERT_NE (result.movementLoops, nullptr);
    EXPECT_EQ (result.movementLoops->buffers[0].getNumSamples(), 96000);
    EXPECT_EQ (result.movementLoops->buffers[1].getNumSamples(), 97000);
    EXPECT_EQ (result.movementLoops->buffers[2].getNumSamples(), 98000);
    EXPECT_EQ (result.movementLoops->sampleRate, 48000.0);

    // Felt: one file per register and band; the loudest mid file ends up at 0.12.
    ASSERT_NE (result.feltSet, nullptr);
    float loudestMid = 0.0f;

    for (int reg = 0; reg < 3; ++reg)
    {
        for (int band = 0; band < 5; ++band)
        {
            const auto& list = result.feltSet->lists[(size_t) reg][(size_t) band];
            ASSERT_EQ (list.size(), 1u) << reg << "/" << band;
            EXPECT_EQ (list[0].buffer.getNumSamples(), 24000 + 100 * (5 * reg + band));
            EXPECT_EQ (list[0].referenceNote, 36 + 24 * reg);

            if (reg == 1)
                for (int c = 0; c < list[0].buffer.getNumChannels(); ++c)
                    loudestMid = juce::jmax (loudestMid, list[0].buffer.getMagnitude (c, 0, list[0].buffer.getNumSamples()));
        }
    }

    EXPECT_NEAR (loudestMid, 0.12f, 1.0e-5f);

    // Release samples: velocities 40 and 100 for every note, three microphones.
    ASSERT_NE (result.releaseTable, nullptr);

    for (int note = 0; note < 128; ++note)
    {
        const auto& list = result.releaseTable->notes[(size_t) note];

        if (note != 36 && note != 60 && note != 69 && note != 84)
        {
            EXPECT_TRUE (list.empty()) << note;
            continue;
        }

        ASSERT_EQ (list.size(), 2u) << note;
        EXPECT_EQ (list[0].velocity, 40);
        EXPECT_EQ (list[1].velocity, 100);
        EXPECT_TRUE (list[0].present[0] && list[0].present[1] && list[0].present[2]);
        EXPECT_EQ (list[0].mics[2].getNumSamples(), 24000);
        EXPECT_EQ (list[0].sampleRate, 48000.0);
    }
}

TEST (LibraryLoad, MicrophoneMaskLimitsSoundsAndReleases)
{
    SamplerEngine engine;
    engine.setMicMask (1); // close only
    SamplerEngine::LoadResult result;
    ASSERT_TRUE (loadOnThread (engine, library ("mini"), result));

    for (auto* s : result.sounds)
    {
        auto* p = dynamic_cast<PianoSound*> (s);
        EXPECT_EQ (p->micCount, 1);
        EXPECT_FALSE (p->hasMic[1] || p->hasMic[2]);
    }

    ASSERT_NE (result.releaseTable, nullptr);
    const auto& c4 = result.releaseTable->notes[60];
    ASSERT_EQ (c4.size(), 2u);
    EXPECT_TRUE (c4[0].present[0]);
    EXPECT_FALSE (c4[0].present[1] || c4[0].present[2]);
}

TEST (LibraryLoad, QuirksFollowTheListingAndNamingRules)
{
    SamplerEngine engine;
    SamplerEngine::LoadResult result;
    ASSERT_TRUE (loadOnThread (engine, library ("quirks"), result));

    // Readable, well-named files only: the text file and the empty file named like samples are skipped.
    std::map<juce::String, PianoSound*> byName;

    for (auto* s : soundsOf (result, SampleBank::normal))
        byName[s->name] = s;

    const juce::StringArray expected { "C4_v80_rr1", "D4_v80_rr1", "E4_v80_rr1", "E4_v080_rr1", "F4_v80_rr1", "F4_v80_rr2_take3",
                                       "C-1_v100_rr1", "G9_v100_rr1", "Bb2_v127_rr16", "E#3_v1_rr1", "C_v100_rr1" };
    EXPECT_EQ ((int) byName.size(), expected.size());

    for (const auto& name : expected)
    {
        ASSERT_EQ (byName.count (name), 1u) << name;
        const auto* s = byName[name];

        for (size_t m = 0; m < 3; ++m)
            if (s->hasMic[m])
            {
                EXPECT_EQ (s->micLength[m], 24000) << name << " mic " << m << " is a decoy";
            }
    }

    EXPECT_EQ (result.sounds.size(), 11);
    EXPECT_EQ (result.maxRoundRobin, 16);
    EXPECT_FALSE (result.hasHalfSpeed); // halfspeed/close holds no usable file
    EXPECT_FALSE (result.hasVinyl);     // vinyl has no close folder
    EXPECT_FALSE (result.hasSustainPedal || result.hasUnaCorda);

    EXPECT_EQ (byName["C-1_v100_rr1"]->note, 0);
    EXPECT_EQ (byName["G9_v100_rr1"]->note, 127);
    EXPECT_EQ (byName["Bb2_v127_rr16"]->roundRobin, 16);
    EXPECT_EQ (byName["E#3_v1_rr1"]->note, 53);
    EXPECT_EQ (byName["C_v100_rr1"]->note, 12);
    EXPECT_EQ (byName["E4_v080_rr1"]->velocity, 80);
    EXPECT_EQ (byName["F4_v80_rr2_take3"]->roundRobin, 2);
    EXPECT_EQ (byName["C4_v80_rr1"]->micCount, 3); // overhead .wav and room .flac beside a .flac close file
    EXPECT_TRUE (byName["E4_v80_rr1"]->hasMic[2]); // room: a folder of the name does not count, the .flac does
    EXPECT_EQ (byName["F4_v80_rr1"]->micCount, 2);

    // Release: rr2 ignored, sorted by velocity; the overhead .wav pairs with a .flac close file.
    ASSERT_NE (result.releaseTable, nullptr);
    const auto& c4 = result.releaseTable->notes[60];
    ASSERT_EQ (c4.size(), 3u);
    EXPECT_EQ (c4[0].velocity, 20);
    EXPECT_EQ (c4[1].velocity, 64);
    EXPECT_EQ (c4[2].velocity, 100);
    EXPECT_TRUE (c4[1].present[1]);
    EXPECT_FALSE (c4[0].present[1]);

    // Hammer registers in file order (case-insensitive path order), decoys left out.
    ASSERT_NE (result.mechanicalNoises, nullptr);
    const auto& noises = *result.mechanicalNoises;
    // Case-insensitive order folds to capitals, where "_" sorts after "H": hammer_lowhigh_2 precedes Hammer_LOW_1.
    EXPECT_EQ (lengthsOf (noises.hammer[0]), (std::vector<int> { 2200, 2100 }));
    EXPECT_EQ (lengthsOf (noises.hammer[1]), (std::vector<int> { 2500, 2400 }));
    EXPECT_EQ (lengthsOf (noises.hammer[2]), (std::vector<int> { 2300 }));
    EXPECT_EQ (lengthsOf (noises.keyDown[1]), (std::vector<int> { 4100 }));
    EXPECT_EQ (lengthsOf (noises.keyUp[1]), (std::vector<int> { 6100 }));
    EXPECT_EQ (lengthsOf (noises.pedal[1]), (std::vector<int> { 8100, 8200 }));
    EXPECT_TRUE (noises.pedalUp.empty()); // no folder: no register lists at all

    // Felt bands from the names; the short file is skipped, the long one cut to 2 s.
    ASSERT_NE (result.feltSet, nullptr);
    const auto felt = [&] (int reg, int band) {
        auto lengths = lengthsOf (result.feltSet->lists[(size_t) reg][(size_t) band]);
        std::sort (lengths.begin(), lengths.end());
        return lengths;
    };

    EXPECT_EQ (felt (0, 0), (std::vector<int> { 24000 }));                      // soft_v25_low
    EXPECT_EQ (felt (1, 0), (std::vector<int> { 24300 }));                      // mid_v30
    EXPECT_EQ (felt (1, 1), (std::vector<int> { 24400, 24500 }));               // mid_v31, mid_v55
    EXPECT_EQ (felt (1, 2), (std::vector<int> { 24200, 24600, 24700, 96000 })); // mid_hit, mid_v56, mid_v84, long_v60
    EXPECT_EQ (felt (1, 3), (std::vector<int> { 24800, 24900 }));               // mid_v85, mid_v104
    EXPECT_EQ (felt (1, 4), (std::vector<int> { 24100 }));                      // x_v105
    EXPECT_EQ (felt (2, 4), (std::vector<int> { 25000 }));                      // high_v1234 reads 123

    // Movement: the .wav wins, a loop only present as .flac loads from it.
    ASSERT_NE (result.movementLoops, nullptr);
    EXPECT_EQ (result.movementLoops->buffers[0].getNumSamples(), 96000);
    EXPECT_EQ (result.movementLoops->buffers[1].getNumSamples(), 97000);
    EXPECT_EQ (result.movementLoops->buffers[2].getNumSamples(), 98000);
}

TEST (LibraryLoad, VariantLayouts)
{
    const auto root = library ("variants");
    SamplerEngine engine;

    {
        SamplerEngine::LoadResult result;
        ASSERT_TRUE (loadOnThread (engine, root, result));

        for (auto* s : result.sounds)
        {
            auto* p = dynamic_cast<PianoSound*> (s);
            EXPECT_EQ (p->micCount, 2);
            EXPECT_TRUE (p->hasMic[0] && p->hasMic[2]);
        }

        ASSERT_NE (result.mechanicalNoises, nullptr);
        const auto& noises = *result.mechanicalNoises;
        EXPECT_EQ (lengthsOf (noises.keyDown[0]), (std::vector<int> { 4100 }));
        EXPECT_EQ (lengthsOf (noises.keyDown[1]), (std::vector<int> { 4200 }));
        EXPECT_EQ (lengthsOf (noises.keyDown[2]), (std::vector<int> { 4300 }));
        EXPECT_EQ (lengthsOf (noises.keyUp[0]), (std::vector<int> { 6100 }));
        EXPECT_EQ (lengthsOf (noises.keyUp[1]), (std::vector<int> { 6200 }));
        EXPECT_EQ (lengthsOf (noises.keyUp[2]), (std::vector<int> { 6300 }));
        EXPECT_TRUE (noises.pedal.empty() && noises.pedalUp.empty());

        ASSERT_NE (result.feltSet, nullptr);
        EXPECT_EQ (lengthsOf (result.feltSet->lists[1][2]), (std::vector<int> { 24000 })); // felt/omni
        EXPECT_TRUE (result.feltSet->lists[0][0].empty());

        ASSERT_NE (result.movementLoops, nullptr);
        EXPECT_FALSE (result.movementLoops->loaded[0]);
        EXPECT_TRUE (result.movementLoops->loaded[1]);
        EXPECT_FALSE (result.movementLoops->loaded[2]);

        ASSERT_NE (result.releaseTable, nullptr);
        ASSERT_EQ (result.releaseTable->notes[60].size(), 1u);
        EXPECT_TRUE (result.releaseTable->notes[60][0].present[0]);
        EXPECT_FALSE (result.releaseTable->notes[60][0].present[1] || result.releaseTable->notes[60][0].present[2]);
    }

    // Without felt/omni the files directly in felt/ are the layer.
    ASSERT_TRUE (root.getChildFile ("mechanical/felt/omni").deleteRecursively());
    SamplerEngine::LoadResult result;
    ASSERT_TRUE (loadOnThread (engine, root, result));
    ASSERT_NE (result.feltSet, nullptr);
    EXPECT_EQ (lengthsOf (result.feltSet->lists[0][0]), (std::vector<int> { 25000 }));
    EXPECT_TRUE (result.feltSet->lists[1][2].empty());
}

TEST (LibraryLoad, NonFiniteValuesInFloatFilesNeverReachTheSets)
{
    auto root = TestSupport::freshFolder ("non-finite");
    ASSERT_TRUE (TestSupport::makeLibrary (root, "mini"));

    // One file of every kind the load reads becomes a float WAV holding a NaN at frame 1000, an
    // infinity after it and a value far beyond full scale.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto* path : { "normal/close/C4_v80_rr1.flac", "normal/overhead/C4_v80_rr1.flac", "release/close/C4_v100_rr1.flac",
                              "mechanical/hammer/hammer_mid_1.wav", "mechanical/felt/close/felt_mid_v70.flac", "mechanical/movement/mid.wav" })
    {
        SCOPED_TRACE (path);
        const auto file = root.getChildFile (path);
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            ASSERT_NE (reader, nullptr);
            ASSERT_GT (reader->lengthInSamples, 1100);
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            rate = reader->sampleRate;
        }

        audio.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        audio.setSample (0, 1001, std::numeric_limits<float>::infinity());
        audio.setSample (0, 1002, -1.0e30f);
        ASSERT_TRUE (file.deleteFile());

        const auto wav = file.withFileExtension ("wav");
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (wav.createOutputStream().release(), rate,
                                                                                 (unsigned int) audio.getNumChannels(), 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    SamplerEngine engine;
    SamplerEngine::LoadResult result;
    ASSERT_TRUE (loadOnThread (engine, root, result));

    int checked = 0;
    const auto expectClean = [&checked] (const juce::AudioBuffer<float>& buffer) {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)) && std::abs (buffer.getSample (c, i)) <= 8.0f)
                    << "channel " << c << ", frame " << i << ": " << buffer.getSample (c, i);

        checked += buffer.getNumSamples() > 1002 ? 1 : 0;
    };

    for (auto* sound : soundsOf (result, SampleBank::normal))
        for (const auto& buffer : sound->micBuffer)
            expectClean (buffer);

    for (const auto* list : { &result.mechanicalNoises->hammer })
        for (const auto& registerList : *list)
            for (const auto& sample : registerList)
                expectClean (sample.buffer);

    for (const auto& bands : result.feltSet->lists)
        for (const auto& band : bands)
            for (const auto& sample : band)
                expectClean (sample.buffer);

    for (const auto& note : result.releaseTable->notes)
        for (const auto& sample : note)
            for (const auto& buffer : sample.mics)
                expectClean (buffer);

    for (const auto& buffer : result.movementLoops->buffers)
        expectClean (buffer);

    EXPECT_GT (checked, 6);
}

TEST (LibraryLoad, MechanicalBesideTheRootAndMissingPrimaryBank)
{
    const auto parent = TestSupport::freshFolder ("beside");
    const auto mini = library ("mini");
    const auto root = parent.getChildFile ("lib");
    ASSERT_TRUE (mini.getChildFile ("normal").copyDirectoryTo (root.getChildFile ("normal")));
    ASSERT_TRUE (mini.getChildFile ("mechanical/hammer").copyDirectoryTo (parent.getChildFile ("Mechanical/hammer")));

    SamplerEngine engine;
    SamplerEngine::LoadResult result;
    ASSERT_TRUE (loadOnThread (engine, root, result));
    EXPECT_EQ (result.sounds.size(), 24);
    EXPECT_FALSE (result.hasSustainPedal || result.hasUnaCorda || result.hasHalfSpeed || result.hasVinyl);
    ASSERT_NE (result.mechanicalNoises, nullptr);
    EXPECT_EQ (result.mechanicalNoises->hammer[1].size(), 5u);
    EXPECT_TRUE (result.mechanicalNoises->keyDown.empty());
    EXPECT_EQ (result.movementLoops, nullptr);
    EXPECT_EQ (result.feltSet, nullptr);
    EXPECT_EQ (result.releaseTable, nullptr);

    // A primary bank of unreadable files loads nothing else either.
    const auto broken = TestSupport::freshFolder ("broken");
    broken.getChildFile ("normal/close").createDirectory();
    broken.getChildFile ("normal/close/C4_v80_rr1.wav").replaceWithText ("not audio");
    ASSERT_TRUE (mini.getChildFile ("sustainpedal").copyDirectoryTo (broken.getChildFile ("sustainpedal")));
    ASSERT_TRUE (mini.getChildFile ("mechanical").copyDirectoryTo (broken.getChildFile ("mechanical")));

    SamplerEngine::LoadResult none;
    EXPECT_FALSE (loadOnThread (engine, broken, none));
    EXPECT_TRUE (none.sounds.isEmpty());
    EXPECT_EQ (none.mechanicalNoises, nullptr);
    EXPECT_FALSE (none.complete);
}

namespace
{
    /** A WAV file of 16 frames of silence with `channels` channels of `bits` bits, whose data chunk
        states `extraFrames` more than it holds. */
    bool writeClaimingWav (const juce::File& file, int channels, int bits, int extraFrames)
    {
        constexpr int frames = 16;
        const int frameBytes = channels * bits / 8;
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + frames * frameBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1); // integer PCM
        out.writeShort ((short) channels);
        out.writeInt (48000);
        out.writeInt (48000 * frameBytes);
        out.writeShort ((short) frameBytes);
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt ((frames + extraFrames) * frameBytes);
        out.writeRepeatedByte (0, (size_t) (frames * frameBytes));
        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    /** The FLAC file with its stream information stating ten times its frames. */
    bool claimTenfoldFrames (const juce::File& flac)
    {
        juce::MemoryBlock bytes;

        if (! flac.loadFileAsData (bytes) || bytes.getSize() < 26)
            return false;

        // The frame count: the low 4 bits of byte 21 and bytes 22 to 25, big-endian.
        auto* b = static_cast<juce::uint8*> (bytes.getData());
        juce::uint64 frames = b[21] & 0x0f;

        for (int i = 22; i < 26; ++i)
            frames = (frames << 8) | b[i];

        frames *= 10;
        b[21] = (juce::uint8) ((b[21] & 0xf0) | ((frames >> 32) & 0x0f));

        for (int i = 25; i >= 22; --i, frames >>= 8)
            b[i] = (juce::uint8) (frames & 0xff);

        return flac.replaceWithData (bytes.getData(), bytes.getSize());
    }

    /** A socket named `file`: bound under a short name (a socket's path has a small limit), then
        moved there. */
    bool makeSocket (const juce::File& file)
    {
        sockaddr_un address {};
        const auto path = TestSupport::freshFolder ("socket").getChildFile ("s").getFullPathName();

        if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
            return false;

        address.sun_family = AF_UNIX;
        std::strcpy (address.sun_path, path.toRawUTF8());
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

        if (fd >= 0)
            ::close (fd); // the socket's name stays

        return bound && ::rename (path.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    }

    /** Opens a FIFO's writing end and closes it again, which ends a reader's wait in its open. */
    void releaseFifo (const juce::File& fifo)
    {
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

        if (fd >= 0)
            ::close (fd);
    }
}

// A close file that is no regular file, or whose header claims what the file does not hold, gives
// no sound, as an unreadable file does, and every other sound loads. A FIFO held the load for ever
// in its open (waiting for a writer), a link to /dev/zero fed the decoder zeros without end, and a
// frame larger than the WAV reader's block held its read loop in place.
TEST (LibraryLoad, AFileThatHoldsNoSampleIsSkippedAndTheRestLoads)
{
    const auto root = TestSupport::freshFolder ("bad-file-library");
    ASSERT_TRUE (library ("mini").copyDirectoryTo (root));
    const auto close = root.getChildFile ("normal/close");
    const auto flac = close.getChildFile ("A4_v120_rr1.flac");
    const auto wav = flac.withFileExtension ("wav");
    juce::MemoryBlock original;
    ASSERT_TRUE (flac.loadFileAsData (original));

    const struct
    {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        { "a FIFO", [&] { return ::mkfifo (flac.getFullPathName().toRawUTF8(), 0644) == 0; } },
        { "a link to /dev/zero", [&] { return juce::File ("/dev/zero").createSymbolicLink (flac, false); } },
        { "a socket", [&] { return makeSocket (flac); } },
        { "a FLAC file whose header states ten times its frames",
          [&] { return flac.replaceWithData (original.getData(), original.getSize()) && claimTenfoldFrames (flac); } },
        { "a WAV file whose data chunk states more than the file holds", [&] { return writeClaimingWav (wav, 2, 16, 1000); } },
        { "a WAV file whose frame is larger than the reader's block", [&] { return writeClaimingWav (wav, 1500, 32, 0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ::unlink (flac.getFullPathName().toRawUTF8());
        ::unlink (wav.getFullPathName().toRawUTF8());
        ASSERT_TRUE (c.make());

        SamplerEngine engine;
        SamplerEngine::LoadResult result;
        {
            const HangWatchdog watchdog (c.what, std::chrono::seconds (60), [&] { releaseFifo (flac); });
            EXPECT_TRUE (loadOnThread (engine, root, result));
            EXPECT_FALSE (watchdog.fired());
        }

        const auto normal = soundsOf (result, SampleBank::normal);
        EXPECT_EQ (result.sounds.size(), 71);
        EXPECT_EQ (normal.size(), 23u);
        EXPECT_TRUE (std::none_of (normal.begin(), normal.end(), [] (auto* s) { return s->name == "A4_v120_rr1"; }));
    }
}
