#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "sampler/MicAligner.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/PianoVoice.h"
#include "sampler/SamplerEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace
{
    // Onset spacing of tools/make-test-library's mini, demo and stress profiles (copied, as its header asks).
    constexpr int overheadDelayFrames = 96;
    constexpr int roomDelayFrames = 288;

    const juce::File& library (const juce::String& profile)
    {
        static std::map<juce::String, juce::File> made;

        if (made.count (profile) == 0)
        {
            auto folder = TestSupport::freshFolder (profile);
            EXPECT_TRUE (TestSupport::makeLibrary (folder, profile, 1));
            made[profile] = folder;
        }

        return made[profile];
    }

    /** A library folder whose bank holds files but no valid sample name. */
    juce::File namelessLibrary()
    {
        auto root = TestSupport::freshFolder ("nameless");
        auto close = root.getChildFile ("normal").getChildFile ("close");
        close.createDirectory();
        close.getChildFile ("not a note.wav").replaceWithText ("nothing");
        close.getChildFile ("Z9_v64_rr1.flac").replaceWithText ("nothing");
        return root;
    }

    bool waitForLoad (const SamplerEngine& engine, int timeoutMs = 60000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (engine.loading.load())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }

    /** An engine wired as the processor wires it: its voices created, the engine prepared at `rate`. */
    struct Piano
    {
        explicit Piano (double rate = 48000.0)
        {
            engine.createVoices();
            engine.prepare (rate);

            for (int i = 0; i < 128; ++i)
                engine.velocityCurve[(size_t) i] = (float) i / 127.0f;
        }

        /** One block as the block processing renders the piano: settings pushed and the voices
            rendered under the synthesiser's lock, which a library swap also takes. */
        void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            const juce::ScopedLock lock (engine.synthesiser.getLock());
            PianoVoice::BlockSettings settings;
            settings.velocityCurve = engine.velocityCurve.data();
            settings.stretchCents = engine.stretchTable.data();
            settings.targetGains = { 1.0f, 0.5f, 0.5f };
            settings.noisePlayer = &engine.mechanicalPlayer;
            settings.feltPlayer = &engine.feltPlayer;
            settings.synth = &engine.synthesiser;

            for (auto* voice : engine.voices)
                voice->pushSettings (settings);

            buffer.clear();
            engine.synthesiser.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
        }

        int activeVoices() const
        {
            int n = 0;

            for (auto* voice : engine.voices)
                n += voice->isVoiceActive() ? 1 : 0;

            return n;
        }

        SamplerEngine engine;
    };

    PianoSound::Ptr makeSound (int note, int velocity, double rate, std::array<int, 3> onsets, std::array<bool, 3> mics)
    {
        PianoSound::Ptr s (new PianoSound ("test", nullptr, nullptr, nullptr, note, note, note, 1, 127));
        s->note = note;
        s->velocity = velocity;
        s->sourceRate = rate;
        s->onset = onsets;
        s->hasMic = mics;
        s->micCount = (int) mics[0] + (int) mics[1] + (int) mics[2];
        return s;
    }
}

//==============================================================================
// Microphone alignment

TEST (LibraryLoaderTest, AlignmentFiguresAt96kAnd44k)
{
    struct Case { double rate; int expectedDefaultOverhead, expectedDefaultRoom, limit; };

    for (const auto& c : { Case { 96000.0, 278, 374, 768 }, Case { 44100.0, 127, 171, 352 } })
    {
        SCOPED_TRACE (c.rate);
        SamplerEngine::SoundArray sounds;

        // Note 60: one loud recording (240 frames), one soft one that must not count.
        auto loud = makeSound (60, 100, c.rate, { 100, 340, -1 }, { true, true, true });
        auto soft = makeSound (60, 64, c.rate, { 100, 150, -1 }, { true, true, true });
        // Note 62 has no usable recording but note 60 is within two notes.
        auto neighbour = makeSound (62, 100, c.rate, { 100, 100 + c.limit + 1, -1 }, { true, true, true });
        // Note 80: nothing usable and no neighbour: the default delay.
        auto lonely = makeSound (80, 120, c.rate, { -1, 300, -1 }, { true, true, true });
        // One microphone only: left alone.
        auto mono = makeSound (60, 100, c.rate, { 0, 0, 0 }, { true, false, false });
        mono->micOffset = { 0, 7, 7 };
        // No overhead recording: its overhead offset is 0 whatever the group's delay.
        auto noOverhead = makeSound (60, 100, c.rate, { 100, -1, -1 }, { true, false, true });

        for (auto* s : { loud.get(), soft.get(), neighbour.get(), lonely.get(), mono.get(), noOverhead.get() })
            sounds.add (s);

        MicAligner::alignMicrophones (sounds);

        EXPECT_EQ (loud->micOffset[1], 240);
        EXPECT_EQ (soft->micOffset[1], 240);
        EXPECT_EQ (neighbour->micOffset[1], 240);
        EXPECT_EQ (lonely->micOffset[1], c.expectedDefaultOverhead);
        EXPECT_EQ (noOverhead->micOffset[1], 0);

        // No room contribution anywhere: one default room offset for the whole library.
        for (auto* s : { loud.get(), soft.get(), neighbour.get(), lonely.get(), noOverhead.get() })
            EXPECT_EQ (s->micOffset[2], c.expectedDefaultRoom);

        EXPECT_EQ (mono->micOffset, (std::array<int, 3> { 0, 7, 7 }));
        EXPECT_EQ (loud->micOffset[0], 0);
    }
}

TEST (LibraryLoaderTest, AlignmentTakesUpperMediansAndOneRoomDelay)
{
    SamplerEngine::SoundArray sounds;
    std::vector<PianoSound::Ptr> keep;

    // Note 40: overhead delays 10 and 30 (upper median 30), room 50.
    // Note 41: overhead 20, room 70.  Note 50: room 90 (and no overhead contribution).
    const auto add = [&] (int note, int overhead, int room)
    {
        keep.push_back (makeSound (note, 80, 48000.0, { 0, overhead, room }, { true, true, true }));
        sounds.add (keep.back().get());
    };

    add (40, 10, 50);
    add (40, 30, -1);
    add (41, 20, 70);
    add (50, -1, 90);
    add (50, 500, -1); // beyond 8 ms at 48 kHz (384): ignored

    MicAligner::alignMicrophones (sounds);

    // Note 40 sees the medians of 40 (30) and 41 (20): upper median 30; note 41 the same pair.
    EXPECT_EQ (keep[0]->micOffset[1], 30);
    EXPECT_EQ (keep[2]->micOffset[1], 30);
    // Note 50 has no overhead median within two notes: 2.9 ms at 48 kHz.
    EXPECT_EQ (keep[3]->micOffset[1], 139);

    // Room medians 50, 70, 90: 70 for every sound.
    for (auto& s : keep)
        EXPECT_EQ (s->micOffset[2], 70);
}

//==============================================================================
// Loading

TEST (LibraryLoaderTest, StructuredLibraryLoadsAlignsAndSwapsIn)
{
    Piano piano;
    auto& engine = piano.engine;

    engine.loadLibrary (library ("mini"));
    EXPECT_TRUE (engine.loading.load());
    ASSERT_TRUE (waitForLoad (engine));

    EXPECT_FALSE (engine.loading.load());
    EXPECT_FLOAT_EQ (engine.progress.load(), 1.0f);
    EXPECT_TRUE (engine.structuredLibrary.load());
    EXPECT_EQ (engine.soundCount.load(), 72);
    EXPECT_EQ (engine.synthesiser.getNumSounds(), 72);
    EXPECT_TRUE (engine.synthesiser.hasSustainBank);
    EXPECT_TRUE (engine.synthesiser.hasUnaCordaBank);
    EXPECT_TRUE (engine.synthesiser.hasHalfSpeedBank);
    EXPECT_TRUE (engine.synthesiser.hasVinylBank);
    EXPECT_EQ (engine.synthesiser.maxRoundRobin, 2);

    // Every sound is filed under its bank for every note it answers, and its microphones are lined up.
    int filed = 0;

    for (int i = 0; i < engine.synthesiser.getNumSounds(); ++i)
    {
        auto* sound = dynamic_cast<PianoSound*> (engine.synthesiser.getSound (i).get());
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->micOffset[1], overheadDelayFrames);
        EXPECT_EQ (sound->micOffset[2], roomDelayFrames);

        for (int note = sound->keyLow; note <= sound->keyHigh; ++note)
        {
            const auto& list = (*engine.synthesiser.sounds)[(size_t) sound->bank][(size_t) note];
            EXPECT_NE (std::find (list.begin(), list.end(), sound), list.end());
            ++filed;
        }
    }

    int listed = 0;

    for (const auto& bank : *engine.synthesiser.sounds)
        for (const auto& list : bank)
            listed += (int) list.size();

    EXPECT_EQ (listed, filed);
}

TEST (LibraryLoaderTest, FlatLibraryGivesMonoLayersAndKeepsTheEarlierSets)
{
    // C4v1 and C4v16 with a Mechanical folder beside the library.
    auto parent = TestSupport::freshFolder ("flatparent");
    auto root = parent.getChildFile ("flat");
    root.createDirectory();
    auto generated = TestSupport::freshFolder ("flatsource");
    ASSERT_TRUE (TestSupport::makeLibrary (generated, "flat", 1));
    ASSERT_TRUE (generated.getChildFile ("C4v4.wav").copyFileTo (root.getChildFile ("C4v1.wav")));
    ASSERT_TRUE (generated.getChildFile ("C4v16.wav").copyFileTo (root.getChildFile ("C4v16.wav")));
    ASSERT_TRUE (library ("mini").getChildFile ("mechanical").copyDirectoryTo (parent.getChildFile ("Mechanical")));

    Piano piano;
    auto& engine = piano.engine;

    // A structured library first: its release, movement and felt sets must survive the flat one.
    engine.loadLibrary (library ("mini"));
    ASSERT_TRUE (waitForLoad (engine));
    engine.mechanicalPlayer.adoptPending();
    engine.releasePlayer.adoptPending();
    engine.feltPlayer.adoptPending();
    engine.movementHolder.adoptPending();
    ASSERT_NE (engine.releasePlayer.getCurrentSet(), nullptr);
    ASSERT_NE (engine.feltPlayer.getCurrentSet(), nullptr);
    ASSERT_NE (engine.movementHolder.getCurrentSet(), nullptr);

    engine.loadLibrary (root);
    ASSERT_TRUE (waitForLoad (engine));

    EXPECT_FALSE (engine.structuredLibrary.load());
    EXPECT_EQ (engine.soundCount.load(), 2);
    ASSERT_EQ (engine.synthesiser.getNumSounds(), 2);
    EXPECT_FALSE (engine.synthesiser.hasSustainBank);
    EXPECT_EQ (engine.synthesiser.maxRoundRobin, 1);

    std::map<int, PianoSound*> byLow;

    for (int i = 0; i < 2; ++i)
    {
        auto* s = dynamic_cast<PianoSound*> (engine.synthesiser.getSound (i).get());
        ASSERT_NE (s, nullptr);
        byLow[s->velLow] = s;
        EXPECT_EQ (s->note, 60);
        EXPECT_EQ (s->keyLow, 0);
        EXPECT_EQ (s->keyHigh, 127);
        EXPECT_EQ (s->micCount, 1);
        EXPECT_FALSE (s->stereo);
        EXPECT_EQ (s->micBuffer[0].getNumChannels(), 1);
        EXPECT_EQ (s->bank, 0);
        EXPECT_EQ (s->velocity, 64);
    }

    ASSERT_EQ (byLow.size(), 2u);
    EXPECT_EQ (byLow[1]->velHigh, 8);
    EXPECT_EQ (byLow[121]->velHigh, 127);

    // The flat library's mechanical noises came from beside it; the other sets stay the mini library's.
    EXPECT_TRUE (engine.mechanicalPlayer.publication().hasPending());
    EXPECT_FALSE (engine.releasePlayer.publication().hasPending());
    EXPECT_FALSE (engine.feltPlayer.publication().hasPending());
    EXPECT_FALSE (engine.movementHolder.publication().hasPending());
    EXPECT_NE (engine.releasePlayer.getCurrentSet(), nullptr);
    EXPECT_NE (engine.feltPlayer.getCurrentSet(), nullptr);
    EXPECT_NE (engine.movementHolder.getCurrentSet(), nullptr);
}

TEST (LibraryLoaderTest, FailedLoadsKeepThePreviousSounds)
{
    Piano piano;
    auto& engine = piano.engine;

    engine.loadLibrary (library ("mini"));
    ASSERT_TRUE (waitForLoad (engine));
    ASSERT_EQ (engine.soundCount.load(), 72);

    // A folder of invalid names: no swap, progress ends at 1.
    engine.loadLibrary (namelessLibrary());
    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (engine.soundCount.load(), 72);
    EXPECT_EQ (engine.synthesiser.getNumSounds(), 72);
    EXPECT_TRUE (engine.structuredLibrary.load());
    EXPECT_FLOAT_EQ (engine.progress.load(), 1.0f);

    // A missing folder or an empty path: nothing loads and the progress is left as the start set it.
    for (const auto& folder : { juce::File(), TestSupport::home().getChildFile ("no such library") })
    {
        engine.loadLibrary (folder);
        ASSERT_TRUE (waitForLoad (engine));
        EXPECT_EQ (engine.soundCount.load(), 72);
        EXPECT_FLOAT_EQ (engine.progress.load(), 0.0f);
    }
}

TEST (LibraryLoaderTest, SecondLoadDuringALoadStopsTheFirstWithoutASwap)
{
    auto flat = TestSupport::freshFolder ("flatlib");
    ASSERT_TRUE (TestSupport::makeLibrary (flat, "flat", 1));
    const auto& demo = library ("demo");

    Piano piano;
    auto& engine = piano.engine;

    engine.loadLibrary (flat);
    ASSERT_TRUE (waitForLoad (engine));
    const int flatCount = engine.soundCount.load();
    ASSERT_EQ (flatCount, 9);

    // The demo library is still building when the next request comes; it must end without a swap,
    // and the failing second load swaps nothing either, so the flat sounds are still in place.
    engine.loadLibrary (demo);
    engine.loadLibrary (namelessLibrary());
    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (engine.soundCount.load(), flatCount);
    EXPECT_EQ (engine.synthesiser.getNumSounds(), flatCount);
    EXPECT_FALSE (engine.structuredLibrary.load());

    // A load that replaces a running one swaps its own sounds in.
    engine.loadLibrary (demo);
    engine.loadLibrary (library ("mini"));
    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (engine.soundCount.load(), 72);
    EXPECT_TRUE (engine.structuredLibrary.load());

    // A burst of requests: only the last one's sounds end up in the synthesiser.
    for (int i = 0; i < 10; ++i)
        engine.loadLibrary (i % 2 == 0 ? demo : flat);

    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (engine.soundCount.load(), flatCount);
    EXPECT_FALSE (engine.structuredLibrary.load());

    // Destruction while a load runs stops it (the engine's destructor waits for the thread).
    engine.loadLibrary (demo);
}

TEST (LibraryLoaderTest, SwapWhileNotesSoundStopsThemAndFreesTheOldSoundsOffTheAudioThread)
{
    Piano piano;
    auto& engine = piano.engine;

    engine.loadLibrary (library ("mini"));
    ASSERT_TRUE (waitForLoad (engine));

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int note : { 36, 48, 60, 69, 84 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    piano.renderBlock (buffer, midi);
    ASSERT_GT (piano.activeVoices(), 0);

    // Hold on to one old sound: after the swap only this reference may remain.
    PianoSound::Ptr old (dynamic_cast<PianoSound*> (engine.synthesiser.getSound (0).get()));
    ASSERT_NE (old, nullptr);

    // An audio thread keeps playing notes while libraries are swapped underneath it.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer notes;
        int k = 0;

        while (! stop.load())
        {
            notes.clear();
            const int note = 36 + (k++ % 60);
            notes.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), 0);
            notes.addEvent (juce::MidiMessage::controllerEvent (1, 64, (k % 2) * 127), 10);
            notes.addEvent (juce::MidiMessage::noteOff (1, note - 12 > 0 ? note - 12 : note), 100);
            piano.renderBlock (out, notes);

            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (c, i)));

            blocks.fetch_add (1);
        }
    });

    for (int i = 0; i < 3; ++i)
    {
        engine.loadLibrary (library (i % 2 == 0 ? "demo" : "mini"));
        ASSERT_TRUE (waitForLoad (engine));
    }

    stop.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 0);

    EXPECT_EQ (old->getReferenceCount(), 1);

    // With no audio running, one more swap: every voice is let go and holds no sound.
    piano.renderBlock (buffer, midi);
    ASSERT_GT (piano.activeVoices(), 0);

    engine.loadLibrary (library ("mini"));
    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (piano.activeVoices(), 0);

    for (auto* voice : engine.voices)
        EXPECT_EQ (voice->getCurrentlyPlayingSound(), nullptr);
}

//==============================================================================
// The processor: library switch, preparation and release

TEST (LibraryLoaderTest, ProcessorKeepsPlayingWhileLibrariesSwap)
{
    VelmoProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.useLibraryFolder (library ("mini"));
    ASSERT_TRUE (waitForLoad (p.sampler));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, broken { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int k = 0;

        while (! stop.load())
        {
            midi.clear();
            const int note = 36 + (k++ % 60);
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, (k / 8) % 2 == 0 ? 127 : 0), 32);
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 200);
            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > 1.0f)
                        broken.fetch_add (1);

            blocks.fetch_add (1);
        }
    });

    for (const auto* profile : { "demo", "mini", "demo" })
    {
        p.useLibraryFolder (library (profile));
        ASSERT_TRUE (waitForLoad (p.sampler));
    }

    stop.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (broken.load(), 0);

    // Notes sounding when the next library arrives are stopped by the swap.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer chord;

    for (int note : { 48, 60, 64, 67 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    p.processBlock (buffer, chord);
    int active = 0;

    for (auto* voice : p.sampler.voices)
        active += voice->isVoiceActive() ? 1 : 0;

    ASSERT_GT (active, 0);

    p.useLibraryFolder (library ("mini"));
    ASSERT_TRUE (waitForLoad (p.sampler));

    for (auto* voice : p.sampler.voices)
        EXPECT_FALSE (voice->isVoiceActive());

    p.releaseResources();
}

TEST (LibraryLoaderTest, DeviceRestartsDuringSwapsPrepareThePlayersUnderTheLock)
{
    VelmoProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.useLibraryFolder (library ("mini"));
    ASSERT_TRUE (waitForLoad (p.sampler));

    // The host restarts its device over and over, playing a chord between restarts, while
    // libraries swap in on the load thread and release the sounding notes' players.
    for (const auto* id : { "feltOn", "keyNoiseOn" })
        p.parameters.getParameter (id)->setValueNotifyingHost (1.0f);

    std::atomic<bool> stop { false };
    std::thread host ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer chord;

        for (int note : { 48, 60, 64, 67 })
            chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        for (int cycle = 0; ! stop.load(); ++cycle)
        {
            p.prepareToPlay (cycle % 2 == 0 ? 44100.0 : 96000.0, 256);
            auto midi = chord;
            p.processBlock (buffer, midi);
            p.releaseResources();
        }
    });

    for (const auto* profile : { "demo", "mini", "demo", "mini" })
    {
        p.useLibraryFolder (library (profile));
        ASSERT_TRUE (waitForLoad (p.sampler));
    }

    stop.store (true);
    host.join();
}

TEST (LibraryLoaderTest, ConstructionLoadsTheSavedLibrary)
{
    {
        VelmoProcessor none;
        EXPECT_TRUE (none.getLibraryPath().isEmpty());
        EXPECT_FALSE (none.sampler.loading.load());
        EXPECT_EQ (none.sampler.loadThread, nullptr);
    }

    ASSERT_TRUE (saveLibraryPath (library ("mini").getFullPathName()));

    {
        VelmoProcessor p;
        EXPECT_EQ (p.getLibraryPath(), library ("mini").getFullPathName());
        ASSERT_TRUE (waitForLoad (p.sampler));
        EXPECT_EQ (p.sampler.soundCount.load(), 72);
    }

    // Construction while the saved library loads, destroyed at once: the load is stopped and waited for.
    {
        VelmoProcessor p;
    }

    ASSERT_TRUE (saveLibraryPath ({}));
}

TEST (LibraryLoaderTest, UseLibraryFolderLoadsTheChosenMicrophones)
{
    VelmoProcessor p;
    EXPECT_TRUE (p.getLibraryPath().isEmpty());

    PluginSettings::store (PluginSettings::micLoadModeKey, 1);

    p.useLibraryFolder (library ("mini"));
    EXPECT_EQ (p.getLibraryPath(), library ("mini").getFullPathName());
    EXPECT_EQ (p.sampler.micMask.load(), 1);
    ASSERT_TRUE (waitForLoad (p.sampler));
    ASSERT_EQ (p.sampler.soundCount.load(), 72);

    for (int i = 0; i < p.sampler.synthesiser.getNumSounds(); ++i)
    {
        auto* s = dynamic_cast<PianoSound*> (p.sampler.synthesiser.getSound (i).get());
        EXPECT_TRUE (s->hasMic[0]);
        EXPECT_FALSE (s->hasMic[1]);
        EXPECT_FALSE (s->hasMic[2]);
    }

    PluginSettings::store (PluginSettings::micLoadModeKey, 0);

    // Destroying the processor while the library loads stops the load thread first.
    p.useLibraryFolder (library ("demo"));
}

TEST (LibraryLoaderTest, PreparationResetsTheTablesAndTheirCaches)
{
    VelmoProcessor p;
    auto& engine = p.sampler;

    engine.velocityCurve.fill (0.25f);
    engine.velocityCurveHandle = { 0.3f, 0.8f };
    engine.stretchTable.fill (5.0f);
    engine.stretchAmount = 0.5f;

    p.prepareToPlay (48000.0, 256);

    for (int i = 0; i < 128; ++i)
    {
        EXPECT_NEAR (engine.velocityCurve[(size_t) i], (float) i / 127.0f, 1.0e-6f);
        EXPECT_EQ (engine.stretchTable[(size_t) i], 0.0f);
    }

    EXPECT_TRUE (std::signbit (engine.stretchTable[0]));
    EXPECT_FALSE (std::signbit (engine.stretchTable[100]));

    // The caches no longer claim that the tables match any parameter, so the next block rebuilds them.
    EXPECT_EQ (engine.velocityCurveHandle, (std::array<float, 2> { -1.0f, -1.0f }));
    EXPECT_EQ (engine.stretchAmount, -1.0f);

    EXPECT_EQ (engine.sampleRate, 48000.0);
    EXPECT_TRUE (engine.streaming.isStreamerRunning());
    EXPECT_EQ (engine.releasePlayer.getDeclickLength(), 192);

    p.releaseResources();
    EXPECT_FALSE (engine.streaming.isStreamerRunning());

    p.prepareToPlay (0.0, 8);
    EXPECT_EQ (engine.releasePlayer.getDeclickLength(), 1);
    EXPECT_TRUE (engine.streaming.isStreamerRunning());
    p.releaseResources();
}

TEST (LibraryLoaderTest, BlockRebuildsTheTablesAfterADeviceRestart)
{
    VelmoProcessor p;

    const auto set = [&] (const char* id, float value)
    {
        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set ("velCurveHandleX", 0.2f);
    set ("velCurveHandleY", 0.9f);
    set ("stretchTuning", 1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    p.prepareToPlay (48000.0, 256);
    p.processBlock (buffer, midi);
    const auto curve = p.sampler.velocityCurve;
    const auto stretch = p.sampler.stretchTable;
    ASSERT_GT (curve[64], 64.0f / 127.0f + 0.1f); // a handle high above the diagonal
    ASSERT_GT (stretch[127], 20.0f);

    // The device restarts: preparation resets the tables, and the first block must rebuild them
    // from the unchanged parameters rather than keep the reset ones.
    p.releaseResources();
    p.prepareToPlay (44100.0, 256);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.sampler.velocityCurve, curve);
    EXPECT_EQ (p.sampler.stretchTable, stretch);
    p.releaseResources();
}

TEST (LibraryLoaderTest, LatencyIsReportedPerRateAndOnlyOnChange)
{
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++latencyChanges;
        }
        int latencyChanges = 0;
    };

    VelmoProcessor p;
    Counter counter;
    p.addListener (&counter);

    // The latency is the effects chain's (4 samples of oversampling) plus the limiter's lookahead.
    struct Case { double rate; int lookahead; int latency; int declick; bool notified; };

    for (const auto& c : { Case { 44100.0, 128, 132, 176, true }, Case { 44100.0, 128, 132, 176, false },
                           Case { 48000.0, 139, 143, 192, true }, Case { 96000.0, 279, 283, 384, true } })
    {
        SCOPED_TRACE (c.rate);
        const int before = counter.latencyChanges;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency);
        EXPECT_EQ (VelmoProcessor::limiterLookaheadFor (c.rate), c.lookahead);
        EXPECT_EQ (p.sampler.releasePlayer.getDeclickLength(), c.declick);
        EXPECT_EQ (counter.latencyChanges - before, c.notified ? 1 : 0);
    }

    p.releaseResources();
    p.removeListener (&counter);
}

TEST (LibraryLoaderTest, EcoModeSetsTheVoiceLimitWithoutPreparation)
{
    VelmoProcessor p;
    PluginSettings::store (PluginSettings::cpuEcoModeKey, true);
    p.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (p.isEcoMode());
    EXPECT_EQ (p.sampler.synthesiser.voiceCap.load(), 32);

    PluginSettings::store (PluginSettings::cpuEcoModeKey, false);
    p.applyCpuEcoMode();
    EXPECT_FALSE (p.isEcoMode());
    EXPECT_EQ (p.sampler.synthesiser.voiceCap.load(), 48);
    p.releaseResources();
}
