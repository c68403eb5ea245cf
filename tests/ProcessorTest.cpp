/*
 * Drives VelmoProcessor as a host would, through construction, preparation, blocks, library
 * changes and release, then checks its visible state and that of its sampler. Choosing a library
 * starts a load that finishes in the background, so the tests call waitForLoad before they look at
 * sounds or voices. Two tests run a second thread that renders or restarts the device while the
 * main thread swaps libraries. Stored settings and the saved library path outlive a processor and
 * are read by later ones, so a test that stores one directly also sets it back.
 */
#include <gtest/gtest.h>

#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "sampler/PianoVoice.h"

#include "SamplerEngineTestAccess.h"
#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

using TestSupport::waitForLoad;

namespace
{
    juce::File library (const juce::String& profile) { return TestSupport::sharedLibrary (profile); }
}

TEST (ProcessorTest, FixedProperties)
{
    VelmoProcessor p;
    EXPECT_EQ (p.getName(), "Velmo");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 10.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.supportsMPE());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // Index 0 is the only real program; 1, -1 and 99 are out of range and must be ignored, leaving
    // program 0 current.
    for (int index : { 0, 1, -1, 99 })
    {
        EXPECT_EQ (p.getProgramName (index), juce::String());
        p.setCurrentProgram (index);
        EXPECT_EQ (p.getCurrentProgram(), 0);
    }
}

TEST (ProcessorTest, OneStereoOutputAndNoInput)
{
    VelmoProcessor p;
    EXPECT_EQ (p.getBusCount (true), 0);
    // The lines below dereference bus 0, so the test has to stop here if that bus is absent.
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabledByDefault());
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout));

    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));

    // With no output bus at all there is no stereo layout to match, so the empty layout must be
    // refused too.
    layout.outputBuses.clear();
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));
}

TEST (ProcessorTest, ParameterTreeUsesTheUndoManager)
{
    VelmoProcessor p;
    EXPECT_EQ (p.parameters.state.getType().toString(), "Parameters");
    EXPECT_EQ (p.parameters.undoManager, &p.undoManager);
}

// The moment loaded at the start is not a step to undo, once its values reach the tree (the
// tree's timer or any copy of the state writes them there). The first start installs the factory
// moments; the second finds them.
TEST (ProcessorTest, AFreshProcessorHasNothingToUndo)
{
    for (int start = 0; start < 2; ++start)
    {
        VelmoProcessor p;
        p.parameters.copyState();
        EXPECT_FALSE (p.undoManager.canUndo()) << "start " << start;
    }
}

//==============================================================================
// Library switch, preparation, latency and eco mode

TEST (ProcessorTest, ProcessorKeepsPlayingWhileLibrariesSwap)
{
    VelmoProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.useLibraryFolder (library ("mini"));
    ASSERT_TRUE (waitForLoad (p.sampler));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, broken { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int k = 0;

        while (! stop.load())
        {
            midi.clear();
            // The post-increment walks the notes from 36 to 95 and wraps: k = 0 gives 36, k = 59
            // gives 95, k = 60 gives 36 again.
            const int note = 36 + (k++ % 60);
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            // The sustain pedal changes about every eight blocks. k has already been incremented,
            // so it is down for k = 1 to 7, up for 8 to 15 and down again from 16. Some note-offs
            // therefore arrive with the pedal held and others release at once.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, (k / 8) % 2 == 0 ? 127 : 0), 32);
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 200);
            p.processBlock (buffer, midi);

            // NaN fails every comparison, so the magnitude test alone would let it through;
            // isfinite catches it.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) > 1.0f)
                        broken.fetch_add (1);

            blocks.fetch_add (1);
        }
    });

    // "mini" is already loaded, so each step changes to a different library while blocks keep
    // running.
    for (const auto* profile : { "demo", "mini", "demo" })
    {
        p.useLibraryFolder (library (profile));
        ASSERT_TRUE (waitForLoad (p.sampler));
    }

    stop.store (true);
    audio.join();
    // Without at least one rendered block, the zero count of broken samples would prove nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (broken.load(), 0);

    // Notes sounding when the next library arrives are stopped by the swap.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer chord;

    for (int note : { 48, 60, 64, 67 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

    p.processBlock (buffer, chord);
    int active = 0;

    for (int v = 0; v < SamplerEngine::numVoices; ++v)
        active += p.sampler.getVoice (v)->isVoiceActive() ? 1 : 0;

    // Some voice must be sounding before the swap, or the check for silent voices afterwards would
    // pass trivially.
    ASSERT_GT (active, 0);

    p.useLibraryFolder (library ("mini"));
    ASSERT_TRUE (waitForLoad (p.sampler));

    // No block is rendered between the load and this loop, so a voice can't have finished by
    // playing out its release; the swap itself must have stopped it.
    for (int v = 0; v < SamplerEngine::numVoices; ++v)
        EXPECT_FALSE (p.sampler.getVoice (v)->isVoiceActive());

    p.releaseResources();
}

TEST (ProcessorTest, DeviceRestartsDuringSwapsPrepareThePlayersUnderTheLock)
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
    std::thread host ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer chord;

        for (int note : { 48, 60, 64, 67 })
            chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);

        for (int cycle = 0; ! stop.load(); ++cycle)
        {
            // Alternating rates make every restart a real change: the declick length moves between
            // 176 and 384 samples, as the latency test shows for these two rates.
            p.prepareToPlay (cycle % 2 == 0 ? 44100.0 : 96000.0, 256);
            // processBlock takes the buffer by non-const reference and may alter it, so each cycle
            // plays a fresh copy of the chord.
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
    // The sound is not checked here. The test passes when every load completes and the host thread
    // ends.
    host.join();
}

TEST (ProcessorTest, ConstructionLoadsTheSavedLibrary)
{
    {
        VelmoProcessor none;
        EXPECT_TRUE (none.getLibraryPath().isEmpty());
        EXPECT_FALSE (none.sampler.isLoading());
        EXPECT_FALSE (none.sampler.hasLoadThread());
    }

    // The path must be stored before the next processor is built, because the constructor reads it
    // and starts the load.
    ASSERT_TRUE (saveLibraryPath (library ("mini").getFullPathName()));

    {
        VelmoProcessor p;
        EXPECT_EQ (p.getLibraryPath(), library ("mini").getFullPathName());
        ASSERT_TRUE (waitForLoad (p.sampler));
        EXPECT_EQ (p.sampler.getSoundCount(), 72);
    }

    // Construction while the saved library loads, destroyed at once: the load is stopped and waited for.
    {
        VelmoProcessor p;
    }

    // A path left in place would make processors built later load this library at construction.
    ASSERT_TRUE (saveLibraryPath ({}));
}

TEST (ProcessorTest, UseLibraryFolderLoadsTheChosenMicrophones)
{
    VelmoProcessor p;
    EXPECT_TRUE (p.getLibraryPath().isEmpty());

    // Stored before the folder is chosen, because the load takes its microphones from this
    // setting. Mode 1 gives mask 1, so only bit 0 is set and only hasMic[0] may be true.
    PluginSettings::store (PluginSettings::micLoadModeKey, 1);

    p.useLibraryFolder (library ("mini"));
    EXPECT_EQ (p.getLibraryPath(), library ("mini").getFullPathName());
    // Read before waiting, so the mask must already be set when useLibraryFolder returns.
    EXPECT_EQ (p.sampler.getMicMask(), 1);
    ASSERT_TRUE (waitForLoad (p.sampler));
    ASSERT_EQ (p.sampler.getSoundCount(), 72);

    for (int i = 0; i < p.sampler.getSynthesiser().getNumSounds(); ++i)
    {
        auto* s = dynamic_cast<PianoSound*> (p.sampler.getSynthesiser().getSound (i).get());
        EXPECT_TRUE (s->hasMic[0]);
        EXPECT_FALSE (s->hasMic[1]);
        EXPECT_FALSE (s->hasMic[2]);
    }

    PluginSettings::store (PluginSettings::micLoadModeKey, 0);

    // Destroying the processor while the library loads stops the load thread first.
    p.useLibraryFolder (library ("demo"));
}

TEST (ProcessorTest, PreparationResetsTheTablesAndTheirCaches)
{
    VelmoProcessor p;
    auto& engine = p.sampler;

    // Tables built for other values, as blocks would have left them.
    SamplerEngineTestAccess::velocityCurve (engine).tableFor (0.3f, 0.8f);
    SamplerEngineTestAccess::stretchTable (engine).tableFor (0.5f);

    p.prepareToPlay (48000.0, 256);

    for (int i = 0; i < 128; ++i)
    {
        // The default curve is linear: entry 64, for example, is 64 / 127, about 0.504.
        EXPECT_NEAR (engine.getVelocityCurve().getTable()[(size_t) i], (float) i / 127.0f, 1.0e-6f);
        EXPECT_EQ (engine.getStretchTable().getTable()[(size_t) i], 0.0f);
    }

    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the loop can't see the sign. Entry 0 must hold
    // negative zero and entry 100 positive zero.
    EXPECT_TRUE (std::signbit (engine.getStretchTable().getTable()[0]));
    EXPECT_FALSE (std::signbit (engine.getStretchTable().getTable()[100]));

    // The caches no longer claim that the tables match any parameter, so the next block rebuilds them.
    EXPECT_EQ (engine.getVelocityCurve().getHandle(), (std::array<float, 2> { -1.0f, -1.0f }));
    EXPECT_EQ (engine.getStretchTable().getAmount(), -1.0f);

    EXPECT_EQ (engine.getSampleRate(), 48000.0);
    EXPECT_TRUE (engine.getStreaming().isStreamerRunning());
    EXPECT_EQ (engine.getReleasePlayer().getDeclickLength(), 192);

    p.releaseResources();
    EXPECT_FALSE (engine.getStreaming().isStreamerRunning());

    // A rate of zero must still give a declick of at least one sample, and preparing after a
    // release must start the streamer again.
    p.prepareToPlay (0.0, 8);
    EXPECT_EQ (engine.getReleasePlayer().getDeclickLength(), 1);
    EXPECT_TRUE (engine.getStreaming().isStreamerRunning());
    p.releaseResources();
}

TEST (ProcessorTest, LatencyIsReportedPerRateAndOnlyOnChange)
{
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // The callback also reports other kinds of change, so only those flagged as latency
            // are counted.
            if (details.latencyChanged)
                ++latencyChanges;
        }
        int latencyChanges = 0;
    };

    VelmoProcessor p;
    Counter counter;
    p.addListener (&counter);

    // The latency is the effects chain's (4 samples of oversampling) plus the limiter's lookahead.
    struct Case
    {
        double rate;
        int lookahead;
        int latency;
        int declick;
        // True where the latency differs from the one reported before, which makes the order of
        // the cases matter.
        bool notified;
    };

    // The repeated 44100 case must stay silent, as 132 is already reported. The lookaheads fit 128
    // samples at 44100 scaled by rate and rounded: 48000 gives 139.3, so 139, and 139 + 4 = 143.
    for (const auto& c : { Case { 44100.0, 128, 132, 176, true }, Case { 44100.0, 128, 132, 176, false },
                           Case { 48000.0, 139, 143, 192, true }, Case { 96000.0, 279, 283, 384, true } })
    {
        SCOPED_TRACE (c.rate);
        const int before = counter.latencyChanges;
        p.prepareToPlay (c.rate, 512);
        EXPECT_EQ (p.getLatencySamples(), c.latency);
        EXPECT_EQ (VelmoProcessor::limiterLookaheadFor (c.rate), c.lookahead);
        EXPECT_EQ (p.sampler.getReleasePlayer().getDeclickLength(), c.declick);
        EXPECT_EQ (counter.latencyChanges - before, c.notified ? 1 : 0);
    }

    p.releaseResources();
    // The counter is declared after the processor and so destroyed first; it has to be
    // unregistered while both exist.
    p.removeListener (&counter);
}

TEST (ProcessorTest, EcoModeSetsTheVoiceLimitWithoutPreparation)
{
    VelmoProcessor p;
    // Stored after construction, so it is the preparation that has to pick up the setting and
    // lower the cap to 32.
    PluginSettings::store (PluginSettings::cpuEcoModeKey, true);
    p.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (p.isEcoMode());
    EXPECT_EQ (p.sampler.getSynthesiser().getVoiceCap(), 32);

    PluginSettings::store (PluginSettings::cpuEcoModeKey, false);
    // Applies the stored setting to the running processor: the cap rises from 32 to 48 with no
    // second prepareToPlay.
    p.applyCpuEcoMode();
    EXPECT_FALSE (p.isEcoMode());
    EXPECT_EQ (p.sampler.getSynthesiser().getVoiceCap(), 48);
    p.releaseResources();
}
