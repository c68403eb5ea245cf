/*
 * Drives a whole VelmoProcessor block by block, as a host would, and checks what the blocks leave
 * behind in the sampler, the effects, the MIDI buffer and the audio. The usual path is to set
 * parameters on a Rig, call process() so the block picks them up, then read the state back. The
 * MIDI buffer carries events both ways: the processor adds keyboard and raindrop notes to it, so
 * it has to be cleared between blocks. The allocation tests arm a counter only around the
 * rendering itself. Two tests run a second thread that flips the eco mode, a setting held outside
 * the processor, and switch it off again when done.
 */
#include "core/PluginSettings.h"
#include "core/VelmoProcessor.h"
#include "render/HostTempo.h"
#include "render/PianoHandOff.h"
#include "sampler/PianoSynthesiser.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "AllocationCounter.h"

using TestSupport::rms;
using TestSupport::setParameter;

namespace
{
    void choose (VelmoProcessor& p, const char* id, const juce::String& choice)
    {
        TestSupport::choose (p.parameters, id, choice);
    }

    /** A processor prepared like a host does it, with a MIDI buffer the size a host keeps. */
    struct Rig
    {
        explicit Rig (double rate = 48000.0, int block = 256) : sampleRate (rate), blockSize (block)
        {
            // The processor is told the rate and block size before it is prepared, the order a
            // host keeps.
            processor.setRateAndBufferSizeDetails (rate, block);
            processor.prepareToPlay (rate, block);
            buffer.setSize (2, block);
            // Space is reserved up front so that events added later fit without the buffer growing
            // inside a counted block.
            midi.ensureSize (8192);
        }

        // Releases whatever was prepared last, so a test that releases by hand prepares again
        // before it ends.
        ~Rig() { processor.releaseResources(); }

        // Renders one block and returns the rig's own buffer, which the next call overwrites. The
        // MIDI is not cleared here: events left in it go into the next block as input, and after
        // the call it also holds what the processor added.
        const juce::AudioBuffer<float>& process()
        {
            processor.processBlock (buffer, midi);
            return buffer;
        }

        VelmoProcessor processor;
        double sampleRate;
        int blockSize;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
}

TEST (RenderPath, PreparationResetsTheTablesAndTheNextBlockRebuildsThem)
{
    Rig rig;
    auto& p = rig.processor;
    setParameter (p, "velCurveHandleX", 0.2f);
    setParameter (p, "velCurveHandleY", 0.9f);
    setParameter (p, "stretchTuning", 1.0f);

    VelocityCurve::Table expectedCurve {}, expectedStretch {};
    // The handles are read back from the parameters instead of repeating 0.2 and 0.9, because a
    // trip through the 0 to 1 range can change the last bits and the tables are compared exactly.
    VelocityCurve::build (expectedCurve, p.parameters.getRawParameterValue ("velCurveHandleX")->load(),
                          p.parameters.getRawParameterValue ("velCurveHandleY")->load());
    StretchTable::build (expectedStretch, 1.0f);

    rig.process();
    EXPECT_EQ (p.sampler.getVelocityCurve().getTable(), expectedCurve);
    EXPECT_EQ (p.sampler.getStretchTable().getTable(), expectedStretch);

    // A device restart prepares again: the tables go back to linear and flat ...
    p.prepareToPlay (44100.0, 512);
    // A linear curve maps velocity 64 to 64/127, about 0.504, which the handle at (0.2, 0.9) would
    // not give. The flat stretch table is 0 even at the top key.
    EXPECT_NEAR (p.sampler.getVelocityCurve().getTable()[64], 64.0f / 127.0f, 1e-6f);
    EXPECT_EQ (p.sampler.getStretchTable().getTable()[127], 0.0f);

    // ... and the first block after it rebuilds them, though no parameter moved.
    rig.buffer.setSize (2, 512);
    rig.process();
    EXPECT_EQ (p.sampler.getVelocityCurve().getTable(), expectedCurve);
    EXPECT_EQ (p.sampler.getStretchTable().getTable(), expectedStretch);
}

TEST (RenderPath, MpeModeSetsTheZoneInTheSameBlock)
{
    Rig rig;
    const auto& synth = rig.processor.sampler.getSynthesiser();

    rig.process();
    EXPECT_FALSE (synth.isMpeActive());
    EXPECT_FLOAT_EQ (synth.getVoiceBendRange(), 2.0f);

    // One block has to be enough for the switch: the zone and the bend range, 2 outside MPE and 48
    // inside, are read right after a single process() in both directions.
    setParameter (rig.processor, "mpeMode", 1.0f);
    rig.process();
    EXPECT_TRUE (synth.isZoneEnabled());
    EXPECT_TRUE (synth.isMpeActive());
    EXPECT_FLOAT_EQ (synth.getVoiceBendRange(), 48.0f);

    setParameter (rig.processor, "mpeMode", 0.0f);
    rig.process();
    EXPECT_FALSE (synth.isMpeActive());
    EXPECT_FLOAT_EQ (synth.getVoiceBendRange(), 2.0f);
}

TEST (RenderPath, SynthesiserGetsTheBankAndPedalSettings)
{
    Rig rig;
    auto& p = rig.processor;
    const auto& synth = p.sampler.getSynthesiser();

    setParameter (p, "pedalBankOn", 0.0f);
    setParameter (p, "sampleBank", 2.0f);
    setParameter (p, "unaCorda", 0.7f);
    setParameter (p, "pedalNoise", 1.0f);
    setParameter (p, "pedalNoiseOn", 1.0f);
    rig.process();

    EXPECT_FALSE (synth.getBlockSettings().pedalBankOn);
    EXPECT_EQ (synth.getBlockSettings().bankMode, 2);
    EXPECT_NEAR (synth.getBlockSettings().unaCordaAmount, 0.7f, 1e-6f);
    // The parameter at its full 1.0 reaches the synthesiser as a level of 0.5, so the two scales
    // must not be mixed up.
    EXPECT_NEAR (synth.getBlockSettings().pedalNoiseLevel, 0.5f, 1e-6f);
    // Addresses are compared, not contents: the synthesiser has to point at the very players the
    // sampler owns.
    EXPECT_EQ (synth.getPlayers().noisePlayer, &p.sampler.getMechanicalPlayer());
    EXPECT_EQ (synth.getPlayers().releasePlayer, &p.sampler.getReleasePlayer());
    EXPECT_EQ (synth.getPlayers().feltPlayer, &p.sampler.getFeltPlayer());
}

TEST (RenderPath, KeyboardNotesJoinTheBlockAndControllersAreLearned)
{
    Rig rig;
    auto& p = rig.processor;

    // This note goes in through the keyboard state and not the MIDI buffer, so finding note 60 in
    // the buffer afterwards proves that the block merged it in. Note 64 takes the opposite way,
    // from the buffer to the keyboard state.
    p.keyboardState.noteOn (1, 60, 0.8f);
    p.midiLearn.startLearning ("masterGain");
    // Learning is waiting for a controller, so number 21 is bound to the master gain by this one
    // event, and the binding ends the learning.
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (3, 21, 100), 5);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 7);
    rig.process();

    bool sawKeyboardNote = false;
    for (const auto event : rig.midi)
        sawKeyboardNote |= event.getMessage().isNoteOn() && event.getMessage().getNoteNumber() == 60;

    EXPECT_TRUE (sawKeyboardNote);
    EXPECT_TRUE (p.keyboardState.isNoteOn (1, 64)); // played notes light the on-screen keys
    EXPECT_EQ (p.midiLearn.getMappedController ("masterGain"), 21);
    EXPECT_FALSE (p.midiLearn.isLearning ("masterGain"));
    rig.midi.clear();
}

TEST (RenderPath, RoomAirIsNotScaledByTheMasterGain)
{
    // Every call builds its own Rig, so no noise, gain or filter state carries over from one
    // measurement to the next. The result is the mean RMS of the left channel over 400 blocks.
    const auto airLevel = [] (float masterGainDb, float ambientOn) {
        Rig rig;
        setParameter (rig.processor, "ambientNoise", 1.0f);
        setParameter (rig.processor, "ambientNoiseOn", ambientOn);
        setParameter (rig.processor, "masterGain", masterGainDb);

        // Two seconds, so that the slow low band and drift of the noise average out.
        double sum = 0.0;
        // 400 blocks of 256 samples are 102400 samples, about 2.1 seconds at 48 kHz.
        for (int b = 0; b < 400; ++b)
            sum += rms (rig.process(), 0);

        EXPECT_LE (rig.processor.outputPeakLeft.load(), 1.0f);
        return sum / 400.0;
    };

    const double loud = airLevel (6.0f, 1.0f), quiet = airLevel (-60.0f, 1.0f);
    EXPECT_GT (loud, 1e-4);
    // The two gains lie 66 dB apart, a factor of about 2000. If the master gain reached the air,
    // this ratio would be near 0.0005; the tolerance of 0.3 only allows for the randomness of the
    // noise.
    EXPECT_NEAR (quiet / loud, 1.0, 0.3);
    // With the air switched off and no notes played, the output has to be exactly zero, not merely
    // quiet.
    EXPECT_EQ (airLevel (0.0f, 0.0f), 0.0);
}

TEST (RenderPath, LatencyIsTheChainsAndTheLimitersDelay)
{
    // The delay is a fixed time turned into whole samples: 128 at 44.1 kHz, 139 at 48 kHz and 279
    // at 96 kHz are all about 2.9 ms.
    for (const auto& [rate, length] : { std::pair { 44100.0, 128 }, std::pair { 48000.0, 139 }, std::pair { 96000.0, 279 } })
    {
        Rig rig (rate, 512);
        EXPECT_EQ (rig.processor.getOutputLimiter().getDelayLength(), length);
        // The host is told the sum of both delays, so a stage that adds latency to the chain must
        // report it there.
        EXPECT_EQ (rig.processor.getLatencySamples(), length + rig.processor.getFxChain().latencySamples());
    }
}

TEST (RenderPath, FinishingChainFollowsTheHostTempoAndSurvivesABlockAfterRelease)
{
    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    setParameter (p, "delayOn", 1.0f);
    setParameter (p, "delayMix", 0.5f);
    setParameter (p, "delaySync", 1.0f); // a quarter note

    struct Case
    {
        double bpm;
        float samples;
    };
    HostTempo::FixedPlayHead playHead;
    p.setPlayHead (&playHead);

    // A quarter note lasts 60 / bpm seconds: at 48 kHz, 60 bpm gives 48000 samples and 90 bpm
    // gives 32000. An unusable tempo falls back to 120 bpm, 24000 samples. The NaN case follows
    // the 60 bpm one, so holding on to the last good tempo would show up as 48000.
    for (const auto& c : { Case { 60.0, 48000.0f }, Case { std::numeric_limits<double>::quiet_NaN(), 24000.0f },
                           Case { 90.0, 32000.0f } })
    {
        playHead.bpm = c.bpm;
        rig.process();
        EXPECT_EQ (p.getFxChain().getDelay().getTimeTarget(), c.samples) << c.bpm;
    }

    // The processor keeps only a pointer, and the play head is destroyed before the rig, so it is
    // detached here. Having no play head gives the same 120 bpm fallback as a bad tempo.
    p.setPlayHead (nullptr);
    rig.process();
    EXPECT_EQ (p.getFxChain().getDelay().getTimeTarget(), 24000.0f);

    // A host that processes after releasing (against its contract) gets finite audio.
    setParameter (p, "chorusOn", 1.0f);
    setParameter (p, "chorusMix", 1.0f);
    p.releaseResources();

    for (int i = 0; i < 8; ++i)
    {
        rig.midi.clear();
        const auto& out = rig.process();

        // The assertion ends the test at the first bad sample, where an expectation could report
        // thousands.
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int k = 0; k < out.getNumSamples(); ++k)
                ASSERT_TRUE (std::isfinite (out.getSample (c, k)));
    }

    // Prepares once more so that the release in the rig's destructor has something to match.
    p.prepareToPlay (48000.0, 256);
}

TEST (RenderPath, BlockRebuildsTheTablesAfterADeviceRestart)
{
    VelmoProcessor p;

    // Takes a value in the parameter's own units and converts it to the 0 to 1 range that
    // setValueNotifyingHost expects. The assertion inside leaves only this lambda, not the test.
    const auto set = [&] (const char* id, float value) {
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
    // Plain auto makes copies, so these keep the values from before the restart while the live
    // tables are reset and rebuilt.
    const auto curve = p.sampler.getVelocityCurve().getTable();
    const auto stretch = p.sampler.getStretchTable().getTable();
    // Both bounds make sure the tables are far from their reset state, 0.504 here and 0 for the
    // stretch. Without them the final comparison could pass with tables that had never been built.
    ASSERT_GT (curve[64], 64.0f / 127.0f + 0.1f); // a handle high above the diagonal
    ASSERT_GT (stretch[127], 20.0f);

    // The device restarts: preparation resets the tables, and the first block must rebuild them
    // from the unchanged parameters rather than keep the reset ones.
    p.releaseResources();
    p.prepareToPlay (44100.0, 256);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.sampler.getVelocityCurve().getTable(), curve);
    EXPECT_EQ (p.sampler.getStretchTable().getTable(), stretch);
    p.releaseResources();
}

//==============================================================================
// The audio thread never allocates: notes, pedals, a mod wheel, the on-screen keyboard, pitch
// bend and a library swap while notes sound, all rendered with the allocation counter armed.

TEST (RenderPath, BlockProcessingDoesNotAllocate)
{
    // The counter sees what it should.
    AllocationCounter::reset();
    {
        const AllocationCounter::Scope counting;
        // The volatile pointer keeps the compiler from dropping the unused pair of new and delete.
        // One allocation is for the vector object and one for its 16 ints, hence at least two of
        // each.
        std::vector<int>* volatile probe = new std::vector<int> (16);
        delete probe;
    }
    ASSERT_GE (AllocationCounter::allocations.load(), 2);
    ASSERT_GE (AllocationCounter::frees.load(), 2);

    const auto folder = TestSupport::freshFolder ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini"));

    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    p.setNonRealtime (true);

    // Polls for up to 6000 times 10 ms, one minute, and reports whether the load finished, so that
    // a stuck loader fails the test instead of hanging it.
    const auto waitForLoad = [&] {
        for (int i = 0; i < 6000 && p.sampler.isLoading(); ++i)
            juce::Thread::sleep (10);

        return ! p.sampler.isLoading();
    };

    p.useLibraryFolder (folder);
    ASSERT_TRUE (waitForLoad());
    // Without sounds the blocks would render no notes, and the zero counts below would prove
    // little.
    ASSERT_GT (p.sampler.getSoundCount(), 0);

    setParameter (p, "ambientNoise", 0.5f);
    setParameter (p, "feltOn", 1.0f);

    // Every colour step and the nostalgia stage at work
    // clang-format off
    for (const auto& [id, value] : { std::pair { "sympatheticAmount", 1.0f }, { "unaCorda", 0.6f }, { "tone", 0.8f },
                                     { "lidPosition", 2.0f }, { "warmthMacro", 0.5f }, { "nostalgiaMacro", 1.0f },
                                     { "micPosition", 0.75f } })
        setParameter (p, id, value);
    // clang-format on

    // One untimed block first: the framework's buffers take their working sizes.
    rig.process();

    float loudest = 0.0f;

    // Fills the MIDI buffer from the block number alone, so the pattern can be repeated, then
    // renders with the counter armed. Building the events stays outside the counted scope because
    // it is the host's work.
    const auto play = [&] (int block) {
        rig.midi.clear();

        // Six notes start every fourth block. Block 4 plays 64, 69, 74, 79, 84 and 89 at
        // velocities from 40 to 100, nine samples apart.
        if (block % 4 == 0)
            for (int k = 0; k < 6; ++k)
                rig.midi.addEvent (juce::MidiMessage::noteOn (1, 36 + ((block * 7 + k * 5) % 60), (juce::uint8) (40 + k * 12)), k * 9);

        // Two blocks later the same notes end: block 6 computes with 6 - 2 = 4 and so arrives at
        // the numbers block 4 started. The two formulas have to change together.
        if (block % 4 == 2)
            for (int k = 0; k < 6; ++k)
                rig.midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (((block - 2) * 7 + k * 5) % 60)), 100 + k);

        // The sustain pedal is down for eight blocks of every sixteen, so some notes are let go
        // while it holds them. The soft pedal, controller 67, overlaps it on a cycle twice as
        // long.
        if (block % 16 == 1) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 3);
        if (block % 16 == 9) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 3);
        if (block % 32 == 5) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 67, 127), 50);
        if (block % 32 == 21) rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 67, 0), 50);
        // The bend climbs from the centre and starts over at the top of the wheel's 14-bit range
        // (a slow load plays many blocks).
        if (block % 8 == 3) rig.midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + (block * 10) % 8192), 20);

        {
            const AllocationCounter::Scope counting;
            rig.process();
        }

        loudest = std::max (loudest, rig.processor.outputPeakLeft.load());
    };

    AllocationCounter::reset();

    for (int block = 0; block < 200; ++block)
    {
        if (block == 60)
            p.keyboardState.noteOn (1, 72, 0.7f);

        if (block == 80)
            p.keyboardState.noteOff (1, 72, 0.0f);

        play (block);
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations while rendering notes and pedals";
    EXPECT_EQ (AllocationCounter::frees.load(), 0) << "frees while rendering notes and pedals";
    // A silent render would pass the allocation checks too easily, so the peak has to show that
    // voices were running.
    EXPECT_GT (loudest, 0.01f) << "the notes sounded";
    EXPECT_LE (loudest, 1.0f) << "the limiter holds the output within full scale";

    // A library swap while notes sound: the load thread swaps the new sounds in under the lock.
    AllocationCounter::reset();
    p.useLibraryFolder (folder);

    // Plays at least 60 blocks even if the load is already over, and at most 200 if it is slow.
    // The wait after it covers a load that outlasts the loop, and the next 100 blocks then play
    // the new sounds.
    for (int block = 200; block < 400 && (p.sampler.isLoading() || block < 260); ++block)
        play (block);

    ASSERT_TRUE (waitForLoad());

    for (int block = 400; block < 500; ++block)
        play (block);

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations around a library swap";
    EXPECT_EQ (AllocationCounter::frees.load(), 0) << "frees around a library swap";

    // Loops, beds and texture sets published and swapped while notes sound, the bed and the
    // textures audible, the room loop in place of the room air.
    setParameter (p, "textureLevel", 1.0f);
    setParameter (p, "atmosLevel", 1.0f);
    AllocationCounter::reset();
    // Counts on across all the changes below, so the note pattern runs through the swaps without
    // starting again.
    int block = 500;

    // Renders at least 20 blocks, because the loaders may not be busy yet right after a choice,
    // then goes on until they are idle or 3000 blocks have passed.
    const auto playUntilLoaded = [&] {
        for (int i = 0; i < 3000 && (i < 20 || p.areLoopLoadersBusy()); ++i)
        {
            TestSupport::waitUntil ([] { return true; }); // runs the loader kicks
            play (block++);
        }

        for (int i = 0; i < 8; ++i)
            play (block++); // fade out, swap, fade in
    };

    struct Change
    {
        const char* bed;
        const char* set;
    };
    // The steps cover a first load, a change from one loop to another, a removal, and a load from
    // the empty state.
    for (const auto change : { Change { "iltarusko", "iltarusko" }, Change { "unohdus", "usva" },
                               Change { "none", "none" }, Change { "iltarusko", "jouset" } })
    {
        SCOPED_TRACE (change.bed);
        choose (p, "atmosBed", change.bed);
        choose (p, "textureSet", change.set);
        p.useLibraryFolder (folder); // and a library switch, which reloads the noise loops too
        playUntilLoaded();
        // The name is wrapped in a juce::String so that the text is compared; two char pointers
        // would compare by address.
        EXPECT_EQ (p.bedLoop.holdsLoop(), juce::String (change.bed) != "none");
        EXPECT_EQ (p.texturePlayer.getCurrentSet() != nullptr, juce::String (change.set) != "none");
    }

    ASSERT_TRUE (waitForLoad());
    EXPECT_TRUE (p.roomLoop.holdsLoop());
    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations while ambient loops and sets are swapped";
    EXPECT_EQ (AllocationCounter::frees.load(), 0) << "frees while ambient loops and sets are swapped";

    // Every stage of the finishing chain at work (the factory moment switches most of them off).
    // clang-format off
    for (const auto& [id, value] : { std::pair { "compOn", 1.0f }, { "satOn", 1.0f }, { "filterOn", 1.0f }, { "chorusOn", 1.0f },
                                     { "delayOn", 1.0f }, { "reverbOn", 1.0f }, { "lofiOn", 1.0f }, { "tapeNoiseOn", 1.0f },
                                     { "compMix", 1.0f }, { "compThreshold", -20.0f },
                                     { "satDrive", 0.6f }, { "filterCutoff", 3000.0f }, { "filterReso", 0.8f },
                                     { "chorusMix", 0.5f }, { "delaySync", 3.0f }, { "delayFeedback", 0.6f },
                                     { "delayMix", 0.4f }, { "reverbSize", 0.8f }, { "reverbMix", 0.3f },
                                     { "lofiAmount", 1.0f }, { "lofiHiss", 0.6f }, { "tapeNoise", 0.6f },
                                     { "noiseFollow", 0.5f }, { "stereoWidth", 0.75f } })
        setParameter (p, id, value);
    // clang-format on

    AllocationCounter::reset();

    // The block numbers start at 500 again, which is harmless since they only choose the pattern.
    for (int later = 500; later < 700; ++later)
        play (later);

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations with every effect on";
    rig.midi.clear();
}

namespace
{
    /** Flips the eco mode from another thread every millisecond, as the settings sheet would,
        until stopped. */
    class EcoModeFlipper
    {
    public:
        // The thread starts inside the initialiser list and uses the processor at once, so the
        // processor has to outlive this object. The tests declare the flipper after the rig, which
        // means it is stopped first.
        explicit EcoModeFlipper (VelmoProcessor& p)
            : thread ([this, &p] {
                  for (int i = 0; ! done.load(); ++i)
                  {
                      // The setting is written before applyCpuEcoMode(), which takes no argument.
                      // The first pass, i = 0, switches the mode on.
                      getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, i % 2 == 0);
                      p.applyCpuEcoMode();
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                  }
              })
        {
        }

        ~EcoModeFlipper() { stop(); }

        // Can be called more than once: after the first join the thread is no longer joinable, so
        // the destructor's call does nothing further. Without a join, destroying a running
        // std::thread would end the program.
        void stop()
        {
            done = true;

            if (thread.joinable())
                thread.join();
        }

    private:
        // Declared before the thread on purpose: members are initialised in this order, and the
        // thread reads the flag as soon as it starts.
        std::atomic<bool> done { false };
        std::thread thread;
    };
}

// The eco mode switches from the message thread while blocks render with every string ringing.
TEST (RenderPath, EcoModeSwitchesWhileBlocksRender)
{
    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    setParameter (p, "sympatheticAmount", 1.0f);
    // The pedal goes down in the first block and never comes up, so the strings stay undamped
    // throughout.
    rig.midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    EcoModeFlipper settingsSheet (p);

    for (int block = 0; block < 400; ++block)
    {
        rig.process();
        rig.midi.clear();

        // Blocks 0, 50 and so on up to 350 add the notes 40 to 47, which are never released, so
        // the sound builds up while the mode flips.
        if (block % 50 == 0)
            p.keyboardState.noteOn (1, 40 + block / 50, 0.8f);
    }

    // The flipper has to be stopped before the mode is set by hand, or it could change it again
    // before the checks.
    settingsSheet.stop();
    getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, true);
    p.applyCpuEcoMode();
    EXPECT_TRUE (p.isEcoMode());
    EXPECT_EQ (p.sampler.getSynthesiser().getVoiceCap(), 32);
    // The setting does not belong to the rig, so it is switched off here and not left on for the
    // tests that follow.
    getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, false);
    p.applyCpuEcoMode();
}

//==============================================================================
// The ambient generators in the block: the raindrop switch, a restart, the pad.

namespace
{
    struct RaindropEvents
    {
        std::vector<std::pair<juce::int64, int>> noteOns, noteOffs; // (absolute sample, note)

        // Turns positions within a block into absolute ones: an event at sample 10 of block 3 is
        // stored as 3 * 256 + 10 = 778.
        void collect (const juce::MidiBuffer& midi, juce::int64 blockStart)
        {
            for (const auto m : midi)
            {
                // 0x9f and 0x8f are note-on and note-off on channel 16, where the raindrops are
                // sent. The keys held in these tests are on channel 1 and so are not collected.
                if (m.data[0] == 0x9f)
                    noteOns.emplace_back (blockStart + m.samplePosition, m.data[1]);
                else if (m.data[0] == 0x8f)
                    noteOffs.emplace_back (blockStart + m.samplePosition, m.data[1]);
            }
        }
    };

    // Clears the MIDI buffer before it adds the key, so further events have to be added after this
    // call. No note-off follows, so the key stays held, and with humanize and evolve at zero the
    // pattern varies less.
    void holdRaindropKey (Rig& rig, int note)
    {
        setParameter (rig.processor, "raindropOn", 1.0f);
        setParameter (rig.processor, "raindropHumanize", 0.0f);
        setParameter (rig.processor, "raindropEvolve", 0.0f);
        rig.midi.clear();
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    }
}

TEST (RenderPath, RaindropSwitchEndsItsNotesAtTheFirstSampleOfTheBlock)
{
    Rig rig (48000.0, 256);
    setParameter (rig.processor, "raindropMode", 1.0f); // notes of seconds, still sounding at the switch
    holdRaindropKey (rig, 48);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 55, (juce::uint8) 100), 0);
    RaindropEvents events;

    for (int block = 0; block < 300; ++block)
    {
        rig.process();
        events.collect (rig.midi, block * 256);
        // Cleared after each block, or the raindrops just written would come back as input to the
        // next one. 300 blocks are 1.6 seconds.
        rig.midi.clear();
    }

    ASSERT_FALSE (events.noteOns.empty());
    // Has to be read before the switch goes off, since the next block ends these notes and empties
    // the count.
    const auto pending = rig.processor.getRenderPath().getRaindrops().getPendingCount();

    // Every raindrop note sounding now ends at sample 0 of the block the switch goes off in.
    setParameter (rig.processor, "raindropOn", 0.0f);
    rig.process();
    int offsAtStart = 0;

    for (const auto m : rig.midi)
    {
        EXPECT_NE (m.data[0], 0x9f);
        offsAtStart += m.data[0] == 0x8f && m.samplePosition == 0 ? 1 : 0;
    }

    EXPECT_EQ (offsAtStart, pending);
    // Guards the comparison above, which would also hold with 0 on both sides.
    EXPECT_GT (pending, 0);

    for (int block = 0; block < 100; ++block)
    {
        rig.midi.clear();
        rig.process();

        for (const auto m : rig.midi)
            EXPECT_NE (m.data[0], 0x9f);
    }

    // On again, the engine starts with no lanes: the key was let go with the switch.
    setParameter (rig.processor, "raindropOn", 1.0f);
    rig.midi.clear();
    rig.process();
    EXPECT_EQ (rig.processor.getRenderPath().getRaindrops().getLaneCount(), 0);
}

TEST (RenderPath, AnOverlongBlockHandsBackItsSlicesEventsWithoutAllocating)
{
    // A host that sends four times the prepared size gets the same events back as one that keeps
    // to it: the raindrops each slice adds, at their places in the whole block.
    constexpr int prepared = 256, slices = 4, blocks = 40;
    Rig keeping (48000.0, prepared), breaking (48000.0, prepared);
    std::vector<std::pair<juce::int64, juce::MidiMessage>> kept, broken;
    const auto collect = [] (auto& into, const juce::MidiBuffer& midi, juce::int64 start) {
        for (const auto m : midi)
            into.emplace_back (start + m.samplePosition, m.getMessage());
    };

    for (auto* rig : { &keeping, &breaking })
    {
        // The same seed gives both processors the same random choices, so that any difference
        // comes from the slicing alone.
        rig->processor.getRenderPath().getRaindrops().getRandom().setSeed (31);
        holdRaindropKey (*rig, 60);
        setParameter (rig->processor, "raindropRate", 1.0f);
        setParameter (rig->processor, "raindropDensity", 1.0f);
        setParameter (rig->processor, "raindropPreDelay", 0.0f);
    }

    // Only the buffer grows to 1024 samples; the processor stays prepared for 256.
    breaking.buffer.setSize (2, prepared * slices);
    AllocationCounter::reset();

    for (int block = 0; block < blocks; ++block)
    {
        {
            const AllocationCounter::Scope audioThread;
            breaking.process();
        }
        collect (broken, breaking.midi, (juce::int64) block * prepared * slices);
        breaking.midi.clear();

        for (int slice = 0; slice < slices; ++slice)
        {
            keeping.process();
            // Slice 3 of block 2 starts at (2 * 4 + 3) * 256 = 2816, the same place as sample 768
            // of the overlong block that starts at 2048.
            collect (kept, keeping.midi, (juce::int64) (block * slices + slice) * prepared);
            keeping.midi.clear();
        }
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0);
    // Two or more events on channel 16 show that raindrops really fell; otherwise the two lists
    // might agree on the held key alone.
    ASSERT_GT (std::count_if (kept.begin(), kept.end(), [] (const auto& e) { return e.second.getChannel() == 16; }), 1);
    // Asserted, not just expected, because the loop below indexes both lists by the size of one.
    ASSERT_EQ (broken.size(), kept.size());

    for (size_t i = 0; i < kept.size(); ++i)
    {
        EXPECT_EQ (broken[i].first, kept[i].first) << i;
        EXPECT_EQ (broken[i].second.getDescription(), kept[i].second.getDescription()) << i;
    }
}

TEST (RenderPath, PendingRaindropNotesEndAfterARestartAtTheSameRate)
{
    Rig rig (48000.0, 256);
    setParameter (rig.processor, "raindropMode", 1.0f); // long particle notes
    holdRaindropKey (rig, 60);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);

    for (int block = 0; block < 300; ++block)
    {
        rig.process();
        rig.midi.clear();
    }

    const auto pending = rig.processor.getRenderPath().getRaindrops().getPendingCount();
    ASSERT_GT (pending, 0);

    // Prepared again without a release, while notes are pending. The MIDI buffer is already empty,
    // so the note-offs counted below come from the processor.
    rig.processor.prepareToPlay (48000.0, 256);
    rig.process();
    int offsAtStart = 0;

    for (const auto m : rig.midi)
        offsAtStart += m.data[0] == 0x8f && m.samplePosition == 0 ? 1 : 0;

    // At least, not exactly: the raindrops are still switched on, so other notes may end at sample
    // 0 as well.
    EXPECT_GE (offsAtStart, pending);
}

TEST (RenderPath, AmbientGeneratorsAtTheirHeaviestDoNotAllocate)
{
    const auto folder = TestSupport::freshFolder ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini"));

    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    rig.midi.ensureSize (64 * 1024); // a host's MIDI buffer, with room for a block's raindrops
    p.useLibraryFolder (folder);

    for (int i = 0; i < 6000 && p.sampler.isLoading(); ++i)
        juce::Thread::sleep (10);

    ASSERT_FALSE (p.sampler.isLoading());

    // The pad at its heaviest, looping forwards through the freezes; raindrops everywhere.
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             // clang-format off
             { "padOn", 1.0f }, { "padShimmer", 1.0f }, { "padShimmerInterval", 5.0f }, { "padWidth", 1.0f },
             { "padBloom", 0.5f }, { "padPreDelay", 0.5f }, { "atmosphereMacro", 0.7f },
             { "raindropOn", 1.0f }, { "raindropMode", 1.0f }, { "raindropDensity", 1.0f }, { "raindropMelody", 1.0f },
             { "raindropEvolve", 1.0f }, { "raindropMix", 1.0f }, { "raindropSync", 1.0f } })
        setParameter (p, id, value);
    // clang-format on

    rig.midi.clear();

    for (int k = 0; k < 8; ++k)
        rig.midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 5 * k, (juce::uint8) 100), k);

    // The eight note-ons are taken in by this uncounted block, and the counter is reset after it.
    rig.process();
    AllocationCounter::reset();

    // 2000 blocks are about 10.7 seconds. The changes fall at roughly 2.1, 4.8 and 8 seconds,
    // leaving each state time to fill up, and they are made before the counter is armed, so only
    // the rendering is measured.
    for (int block = 0; block < 2000; ++block)
    {
        rig.midi.clear();

        if (block == 400)
            setParameter (p, "padLoop", 1.0f);

        if (block == 900)
            setParameter (p, "raindropMode", 0.0f);

        if (block == 1500)
            setParameter (p, "raindropOn", 0.0f); // stopAll with every pending note

        const AllocationCounter::Scope counting;
        rig.process();
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0);
    EXPECT_TRUE (p.getRenderPath().getPad().isLooping());
    EXPECT_GT (p.outputPeakLeft.load(), 0.0f);

    // A device restart at the same rate reuses every ring of the pad.
    {
        const AllocationCounter::Scope counting;
        // The block size differs from the 256 used so far; the rate alone has to match for the
        // memory to be reused.
        p.getRenderPath().getPad().prepare (48000.0, 512);
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations preparing the pad again at its rate";
}

TEST (RenderPath, PadGrainsFollowTheEcoModeWhileBlocksRender)
{
    Rig rig (48000.0, 256);
    auto& p = rig.processor;
    setParameter (p, "padOn", 1.0f);
    EcoModeFlipper settingsSheet (p);

    for (int block = 0; block < 300; ++block)
    {
        rig.midi.clear();
        rig.process();
    }

    settingsSheet.stop();

    // Ends with false so that the eco mode is left off.
    for (const bool eco : { true, false })
    {
        getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, eco);
        p.applyCpuEcoMode();

        // No block is rendered between applying the mode and this check, so the grain count, 4 in
        // eco mode and 8 otherwise, has to change with the call itself.
        for (int c = 0; c < PadEngine::numClouds; ++c)
            EXPECT_EQ (p.getRenderPath().getPad().getCloud (c).getGrainCount(), eco ? 4 : 8);
    }
}

//==============================================================================
// A library folder that vanishes under an offline render: the notes' streams cannot be opened,
// and each fails once instead of making every block wait out the offline limit.

TEST (RenderPath, AnOfflineRenderGoesOnAtOnceWhenTheLibraryFolderVanishes)
{
    const auto folder = TestSupport::freshFolder ("library");
    ASSERT_TRUE (TestSupport::makeLibrary (folder, "mini"));

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    Rig rig (rate, blockSize);
    auto& p = rig.processor;
    p.setNonRealtime (true);
    p.useLibraryFolder (folder);
    ASSERT_TRUE (TestSupport::waitUntil ([&] { return ! p.sampler.isLoading(); }, 60000));
    ASSERT_GT (p.sampler.getSoundCount(), 0);

    // Deleted only once the load is over: the start of each sound is then in memory, while the
    // rest would have to be streamed from files that no longer exist.
    ASSERT_TRUE (folder.deleteRecursively());

    // Three seconds of chords, a new one every half second.
    constexpr int numBlocks = (int) (3.0 * rate) / blockSize;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    float loudest = 0.0f;

    for (int block = 0; block < numBlocks; ++block)
    {
        rig.midi.clear();

        // 47 blocks of 512 samples are 24064 samples, just over half a second, which makes six
        // chords. The first is 40, 47, 54, 61 and the second lies five semitones higher.
        if (block % 47 == 0)
            for (int k = 0; k < 4; ++k)
                rig.midi.addEvent (juce::MidiMessage::noteOn (1, 40 + ((block / 47) * 5 + k * 7) % 48, (juce::uint8) 90), k);

        const auto& out = rig.process();
        loudest = std::max (loudest, out.getMagnitude (0, blockSize));
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // Real time is measured here, not rendered time: three seconds of audio have to be done within
    // five, which repeated waits for dead streams would use up.
    EXPECT_LT (seconds, 5.0) << "the render waited for streams that cannot be opened";
    EXPECT_GT (loudest, 0.0f) << "the preloaded starts still sound";
}
