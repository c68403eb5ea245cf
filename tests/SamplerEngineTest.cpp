#include "sampler/SamplerEngine.h"
#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/PianoVoice.h"

#include "HangWatchdog.h"
#include "SamplerEngineTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TestSupport::waitForLoad;

TEST (SamplerEngine, StartsEmptyWithAllMicrophones)
{
    SamplerEngine engine;
    EXPECT_EQ (engine.getMicMask(), 7);
    EXPECT_FALSE (engine.isLoading());
    EXPECT_EQ (engine.getProgress(), 0.0f);
    EXPECT_EQ (engine.getSoundCount(), 0);
    EXPECT_FALSE (engine.isStructuredLibrary());
    EXPECT_EQ (engine.getSampleRate(), 44100.0);
    EXPECT_EQ (engine.getVelocityCurve().getHandle()[0], -1.0f);
    EXPECT_EQ (engine.getStretchTable().getAmount(), -1.0f);
    EXPECT_TRUE (engine.getRandomStartOffset());
    EXPECT_EQ (SamplerEngineTestAccess::texturePlayer (engine), nullptr);
    EXPECT_EQ (engine.getMicrotuning(), nullptr);
    EXPECT_NE (SamplerEngineTestAccess::formatManager (engine).findFormatForFileExtension ("flac"), nullptr);
    EXPECT_NE (SamplerEngineTestAccess::formatManager (engine).findFormatForFileExtension ("WAV"), nullptr);

    for (auto* voice : SamplerEngineTestAccess::voices (engine))
        EXPECT_EQ (voice, nullptr);
}

TEST (SamplerEngine, ProcessorTakesTheMicrophonesFromTheSettings)
{
    struct Case
    {
        juce::var mode;
        int mask;
    };

    for (const auto& c : { Case { 1, 1 }, Case { 2, 5 }, Case { 0, 7 }, Case { 3, 7 }, Case { -1, 7 } })
    {
        ASSERT_TRUE (PluginSettings::store (PluginSettings::micLoadModeKey, c.mode));
        VelmoProcessor processor;
        EXPECT_EQ (processor.sampler.getMicMask(), c.mask) << "micLoadMode " << c.mode.toString();
        EXPECT_EQ (processor.sampler.getMicrotuning(), &processor.microtuning);
    }
}

namespace
{
    // Onset spacing of tools/make-test-library's mini, demo and stress profiles (copied, as its header asks).
    constexpr int overheadDelayFrames = 96;
    constexpr int roomDelayFrames = 288;

    juce::File library (const juce::String& profile) { return TestSupport::sharedLibrary (profile); }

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

    /** An engine wired as the processor wires it: its voices created, the engine prepared at `rate`. */
    struct Piano
    {
        explicit Piano (double rate = 48000.0)
        {
            engine.createVoices();
            engine.prepare (rate);
            SamplerEngineTestAccess::velocityCurve (engine).reset(); // linear
        }

        /** One block of the voices as the engine renders them: settings pushed and the voices
            rendered under the synthesiser's lock, which a library swap also takes. */
        void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            const juce::ScopedLock lock (engine.getLock());
            PianoVoice::BlockSettings settings;
            settings.targetGains = { 1.0f, 0.5f, 0.5f };

            for (auto* voice : SamplerEngineTestAccess::voices (engine))
                voice->pushSettings (settings);

            buffer.clear();
            SamplerEngineTestAccess::synthesiser (engine).renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
        }

        int activeVoices() const
        {
            int n = 0;

            for (auto* voice : SamplerEngineTestAccess::voices (engine))
                n += voice->isVoiceActive() ? 1 : 0;

            return n;
        }

        SamplerEngine engine;
    };
}

//==============================================================================
// Loading

TEST (SamplerEngine, StructuredLibraryLoadsAlignsAndSwapsIn)
{
    Piano piano;
    auto& engine = piano.engine;

    engine.loadLibrary (library ("mini"));
    EXPECT_TRUE (engine.isLoading());
    ASSERT_TRUE (waitForLoad (engine));

    EXPECT_FALSE (engine.isLoading());
    EXPECT_FLOAT_EQ (engine.getProgress(), 1.0f);
    EXPECT_TRUE (engine.isStructuredLibrary());
    EXPECT_EQ (engine.getSoundCount(), 72);
    EXPECT_EQ (engine.getSynthesiser().getNumSounds(), 72);
    EXPECT_TRUE (engine.getSynthesiser().getBankFlags().hasSustainBank);
    EXPECT_TRUE (engine.getSynthesiser().getBankFlags().hasUnaCordaBank);
    EXPECT_TRUE (engine.getSynthesiser().getBankFlags().hasHalfSpeedBank);
    EXPECT_TRUE (engine.getSynthesiser().getBankFlags().hasVinylBank);
    EXPECT_EQ (engine.getSynthesiser().getBankFlags().maxRoundRobin, 2);

    // Every sound is filed under its bank for every note it answers, and its microphones are lined up.
    int filed = 0;

    for (int i = 0; i < engine.getSynthesiser().getNumSounds(); ++i)
    {
        auto* sound = dynamic_cast<PianoSound*> (engine.getSynthesiser().getSound (i).get());
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->micOffset[1], overheadDelayFrames);
        EXPECT_EQ (sound->micOffset[2], roomDelayFrames);

        for (int note = sound->keyLow; note <= sound->keyHigh; ++note)
        {
            const auto& list = engine.getSynthesiser().getSoundLists()[(size_t) sound->bank][(size_t) note];
            EXPECT_NE (std::find (list.begin(), list.end(), sound), list.end());
            ++filed;
        }
    }

    int listed = 0;

    for (const auto& bank : engine.getSynthesiser().getSoundLists())
        for (const auto& list : bank)
            listed += (int) list.size();

    EXPECT_EQ (listed, filed);
}

TEST (SamplerEngine, FlatLibraryGivesMonoLayersAndKeepsTheEarlierSets)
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
    SamplerEngineTestAccess::mechanicalPlayer (engine).adoptPending();
    SamplerEngineTestAccess::releasePlayer (engine).adoptPending();
    SamplerEngineTestAccess::feltPlayer (engine).adoptPending();
    SamplerEngineTestAccess::movementHolder (engine).adoptPending();
    ASSERT_NE (SamplerEngineTestAccess::releasePlayer (engine).getCurrentSet(), nullptr);
    ASSERT_NE (SamplerEngineTestAccess::feltPlayer (engine).getCurrentSet(), nullptr);
    ASSERT_NE (SamplerEngineTestAccess::movementHolder (engine).getCurrentSet(), nullptr);

    engine.loadLibrary (root);
    ASSERT_TRUE (waitForLoad (engine));

    EXPECT_FALSE (engine.isStructuredLibrary());
    EXPECT_EQ (engine.getSoundCount(), 2);
    ASSERT_EQ (engine.getSynthesiser().getNumSounds(), 2);
    EXPECT_FALSE (engine.getSynthesiser().getBankFlags().hasSustainBank);
    EXPECT_EQ (engine.getSynthesiser().getBankFlags().maxRoundRobin, 1);

    std::map<int, PianoSound*> byLow;

    for (int i = 0; i < 2; ++i)
    {
        auto* s = dynamic_cast<PianoSound*> (engine.getSynthesiser().getSound (i).get());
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
    EXPECT_TRUE (SamplerEngineTestAccess::mechanicalPlayer (engine).publication().hasPending());
    EXPECT_FALSE (SamplerEngineTestAccess::releasePlayer (engine).publication().hasPending());
    EXPECT_FALSE (SamplerEngineTestAccess::feltPlayer (engine).publication().hasPending());
    EXPECT_FALSE (SamplerEngineTestAccess::movementHolder (engine).publication().hasPending());
    EXPECT_NE (SamplerEngineTestAccess::releasePlayer (engine).getCurrentSet(), nullptr);
    EXPECT_NE (SamplerEngineTestAccess::feltPlayer (engine).getCurrentSet(), nullptr);
    EXPECT_NE (SamplerEngineTestAccess::movementHolder (engine).getCurrentSet(), nullptr);
}

TEST (SamplerEngine, FailedLoadsKeepThePreviousSounds)
{
    Piano piano;
    auto& engine = piano.engine;

    engine.loadLibrary (library ("mini"));
    ASSERT_TRUE (waitForLoad (engine));
    ASSERT_EQ (engine.getSoundCount(), 72);

    // A folder of invalid names: no swap, progress ends at 1.
    engine.loadLibrary (namelessLibrary());
    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (engine.getSoundCount(), 72);
    EXPECT_EQ (engine.getSynthesiser().getNumSounds(), 72);
    EXPECT_TRUE (engine.isStructuredLibrary());
    EXPECT_FLOAT_EQ (engine.getProgress(), 1.0f);

    // A missing folder or an empty path: nothing loads and the progress is left as the start set it.
    for (const auto& folder : { juce::File(), TestSupport::home().getChildFile ("no such library") })
    {
        engine.loadLibrary (folder);
        ASSERT_TRUE (waitForLoad (engine));
        EXPECT_EQ (engine.getSoundCount(), 72);
        EXPECT_FLOAT_EQ (engine.getProgress(), 0.0f);
    }
}

TEST (SamplerEngine, SecondLoadDuringALoadStopsTheFirstWithoutASwap)
{
    auto flat = TestSupport::freshFolder ("flatlib");
    ASSERT_TRUE (TestSupport::makeLibrary (flat, "flat", 1));
    const auto& demo = library ("demo");

    Piano piano;
    auto& engine = piano.engine;

    engine.loadLibrary (flat);
    ASSERT_TRUE (waitForLoad (engine));
    const int flatCount = engine.getSoundCount();
    ASSERT_EQ (flatCount, 9);

    // The demo library is still building when the next request comes; it must end without a swap,
    // and the failing second load swaps nothing either, so the flat sounds are still in place.
    engine.loadLibrary (demo);
    engine.loadLibrary (namelessLibrary());
    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (engine.getSoundCount(), flatCount);
    EXPECT_EQ (engine.getSynthesiser().getNumSounds(), flatCount);
    EXPECT_FALSE (engine.isStructuredLibrary());

    // A load that replaces a running one swaps its own sounds in.
    engine.loadLibrary (demo);
    engine.loadLibrary (library ("mini"));
    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (engine.getSoundCount(), 72);
    EXPECT_TRUE (engine.isStructuredLibrary());

    // A burst of requests: only the last one's sounds end up in the synthesiser.
    for (int i = 0; i < 10; ++i)
        engine.loadLibrary (i % 2 == 0 ? demo : flat);

    ASSERT_TRUE (waitForLoad (engine));
    EXPECT_EQ (engine.getSoundCount(), flatCount);
    EXPECT_FALSE (engine.isStructuredLibrary());

    // Destruction while a load runs stops it (the engine's destructor waits for the thread).
    engine.loadLibrary (demo);
}

// A host closing the plug-in while its library loads: a FIFO in the library held the load in its
// open, waiting for a writer, and the engine's destruction waited for the load for ever. The load
// now ends by itself with the FIFO skipped and never opened, and the destruction returns.
TEST (SamplerEngine, DestructionWhileALibraryHoldingAFifoLoadsReturns)
{
    const auto root = TestSupport::freshFolder ("fifo-library");
    ASSERT_TRUE (library ("mini").copyDirectoryTo (root));
    const auto fifo = root.getChildFile ("normal/close/A4_v120_rr1.flac");
    ASSERT_TRUE (fifo.deleteFile());
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    // Should the load wait in the FIFO's open, opening its other end frees it (and fails the test).
    const HangWatchdog watchdog ("the destruction of a loading engine", std::chrono::seconds (60), [&] {
        if (const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);
    });

    auto engine = std::make_unique<SamplerEngine>();
    engine->loadLibrary (root);
    const bool ended = TestSupport::waitUntil ([&] { return ! engine->isLoading(); }, 20000);
    const auto sounds = engine->getSoundCount();
    engine.reset();

    EXPECT_FALSE (watchdog.fired());
    EXPECT_TRUE (ended);
    EXPECT_EQ (sounds, 71);

    // Nobody holds the FIFO open for reading: opening its writing end without waiting finds no reader.
    errno = 0;
    EXPECT_EQ (::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK), -1);
    EXPECT_EQ (errno, ENXIO);
}

TEST (SamplerEngine, SwapWhileNotesSoundStopsThemAndFreesTheOldSoundsOffTheAudioThread)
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
    PianoSound::Ptr old (dynamic_cast<PianoSound*> (engine.getSynthesiser().getSound (0).get()));
    ASSERT_NE (old, nullptr);

    // An audio thread keeps playing notes while libraries are swapped underneath it.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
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

    for (auto* voice : SamplerEngineTestAccess::voices (engine))
        EXPECT_EQ (voice->getCurrentlyPlayingSound(), nullptr);
}

//==============================================================================
// The block

TEST (SamplerEngine, BlockRendersThePianoWithItsValuesAndReturnsThePedalState)
{
    Piano piano;
    auto& engine = piano.engine;
    engine.loadLibrary (library ("mini"));
    ASSERT_TRUE (waitForLoad (engine));
    ASSERT_TRUE (engine.isStructuredLibrary());

    // The voices read the engine's tables where they stand, wired once.
    const auto& resources = SamplerEngineTestAccess::voiceResources (engine);
    EXPECT_EQ (resources.velocityCurve, engine.getVelocityCurve().getTable().data());
    EXPECT_EQ (resources.stretchCents, engine.getStretchTable().getTable().data());

    SamplerEngine::PianoBlock block;
    block.velocityHandleX = 0.2f;
    block.velocityHandleY = 0.9f;
    block.stretchTuning = 0.5f;
    block.synthesiser.unaCordaAmount = 0.4f;

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    const auto state = engine.renderBlock (buffer, midi, block);

    // The tables rebuilt in place from the block's values, the synthesiser's and the voices' values taken.
    EXPECT_EQ (engine.getVelocityCurve().getHandle(), (std::array<float, 2> { 0.2f, 0.9f }));
    EXPECT_EQ (engine.getStretchTable().getAmount(), 0.5f);
    EXPECT_EQ (resources.velocityCurve, engine.getVelocityCurve().getTable().data());
    EXPECT_FLOAT_EQ (engine.getSynthesiser().getUnaCordaAmount(), 0.4f);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f);

    // The pedal and key state the block left, taken under the lock.
    EXPECT_TRUE (state.heldKeys[60]);
    EXPECT_FALSE (state.heldKeys[61]);
    EXPECT_FLOAT_EQ (state.sustain, 1.0f);
    EXPECT_FLOAT_EQ (state.unaCorda, 0.4f);
    EXPECT_TRUE (state.hasSeparateMics);
}
