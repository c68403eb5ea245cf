/*
 * Drives one VelmoProcessor through 200 cycles of preparing, playing random blocks, releasing and
 * restoring a state, then checks that a note still sounds in tune. Host keeps one audio buffer and
 * one MIDI list for the whole run; its prepare() sizes both, so it has to come before process().
 * MIDI and automation are queued first, then process() runs the block and judges its output at
 * once, while allocations add up and are checked after the last cycle.
 */
#include "core/VelmoProcessor.h"

#include "AllocationCounter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    constexpr int cycles = 200;

    /** A restless host: it prepares at any rate and block size, sends blocks of any length up to
        the prepared one, plays on every channel, automates parameters, and between runs restores
        states, its own and damaged ones. */
    struct Host
    {
        explicit Host (VelmoProcessor& p) : processor (p) {}

        void prepare (double rate, int blockSize)
        {
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
            // At least 8192 samples whatever the prepared size, because the test also sends blocks
            // longer than that size: at most 4096 + 1 + 4095 = 8192.
            buffer.setSize (2, juce::jmax (blockSize, 8192));
            // Room for events is reserved outside the counted scope, and clear() keeps it from
            // block to block.
            midi.ensureSize (16384);
        }

        /** One block of `numSamples`; false (with the reason) when its output is not sound. */
        testing::AssertionResult process (int numSamples)
        {
            // Refers to the first numSamples of the buffer without copying, so the output stays
            // readable in `buffer` after the call.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, numSamples);
            {
                // Counts processBlock alone: the braces end the scope before the checks below,
                // whose failure messages may allocate.
                const AllocationCounter::Scope audioThread;
                processor.processBlock (block, midi);
            }
            // Cleared before any return, or the next block would play these events again.
            midi.clear();

            // The output is made finite before the limiter, so a broken stage shows only in its count.
            if (const auto& limiter = processor.getOutputLimiter(); limiter.getNonFiniteSamples() != 0)
                return testing::AssertionFailure() << limiter.getBlockNonFiniteSamples() << " non-finite samples in this block, "
                                                   << limiter.getNonFiniteSamples() << " since the preparation";

            // The finite test is needed beside the bound: a NaN compares false with 1.0f and would
            // pass.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    if (const auto v = block.getSample (c, i); ! std::isfinite (v) || std::abs (v) > 1.0f)
                        return testing::AssertionFailure() << "sample " << i << " of channel " << c << " is " << v;

            return testing::AssertionSuccess();
        }

        // Queues 0 to 11 events at positions inside the block. numSamples must be at least 1,
        // since a position is drawn below it.
        void addRandomMidi (juce::Random& random, int numSamples)
        {
            for (int e = random.nextInt (12); --e >= 0;)
            {
                const int channel = 1 + random.nextInt (16);
                const int position = random.nextInt (numSamples);
                const auto value = (juce::uint8) random.nextInt (128);

                switch (random.nextInt (8))
                {
                    case 0:
                    // Keys 21 to 108. The velocity starts at 1 because a note-on of velocity 0
                    // counts as a note-off.
                    case 1: midi.addEvent (juce::MidiMessage::noteOn (channel, 21 + random.nextInt (88), (juce::uint8) (1 + random.nextInt (127))), position); break;
                    case 2:
                    // The key and channel are drawn afresh, so many note-offs match no sounding
                    // note and many notes are left held.
                    case 3: midi.addEvent (juce::MidiMessage::noteOff (channel, 21 + random.nextInt (88)), position); break;
                    // Mixes pedals (64, 66, 67) with channel mode messages such as 120 and 123,
                    // which end notes in the middle of a run.
                    case 4: midi.addEvent (juce::MidiMessage::controllerEvent (channel, (int) juce::Array<int> { 1, 64, 66, 67, 74, 120, 121, 123 }[random.nextInt (8)], value), position); break;
                    case 5: midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), position); break;
                    case 6: midi.addEvent (juce::MidiMessage::channelPressureChange (channel, value), position); break;
                    default: midi.addEvent (juce::MidiMessage::aftertouchChange (channel, random.nextInt (128), value), position); break;
                }
            }
        }

        // Moves 0 to 3 parameters to normalised values from 0 up to 1. It runs before the block,
        // outside the counted scope.
        void automate (juce::Random& random)
        {
            const auto& parameters = processor.getParameters();

            for (int k = random.nextInt (4); --k >= 0;)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
        }

        VelmoProcessor& processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };
}

TEST (HostStress, PrepareProcessReleaseAnyWayAHostMight)
{
    const auto library = TestSupport::freshFolder ("stress-mini");
    ASSERT_TRUE (TestSupport::makeLibrary (library, "mini"));

    VelmoProcessor processor;
    processor.useLibraryFolder (library);

    // Loading goes on in the background, so this polls every 5 ms for up to 60000 / 5 = 12000
    // sleeps.
    for (int waited = 0; processor.sampler.isLoading() && waited < 60000; waited += 5)
        juce::Thread::sleep (5);

    // Also catches a load that timed out with nothing; without sounds the cycles would play no
    // samples.
    ASSERT_GT (processor.sampler.getSoundCount(), 0);

    // Taken before any automation or damage, so the tuning check at the end can return to it.
    juce::MemoryBlock firstState;
    processor.getStateInformation (firstState);

    Host host (processor);
    // A fixed seed gives the same draws each run, so the cycle number in a failure's trace leads
    // back to the same case.
    juce::Random random (20261216);
    AllocationCounter::reset();

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + juce::String (cycle));
        const double rate = rates[random.nextInt ((int) std::size (rates))];
        // One preparation in eight asks for single-sample blocks, the rest for 1 to 4096.
        const int blockSize = random.nextInt (8) == 0 ? 1 : 1 + random.nextInt (4096);
        host.prepare (rate, blockSize);

        for (int b = 0, blocks = 2 + random.nextInt (12); b < blocks; ++b)
        {
            // Mostly the prepared size, often less, now and then a host that breaks its contract.
            const int choice = random.nextInt (10);
            // With a prepared size of 512, half the blocks have 512 samples, four in ten have 1 to
            // 512 and one in ten has 513 to 4608.
            const int numSamples = choice < 5   ? blockSize
                                   : choice < 9 ? 1 + random.nextInt (blockSize)
                                                : juce::jmin (8192, blockSize + 1 + random.nextInt (4096));

            host.addRandomMidi (random, numSamples);
            host.automate (random);
            ASSERT_TRUE (host.process (numSamples));
        }

        processor.releaseResources();

        // Between runs, a state round trip or a damaged state.
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        // About half the cycles overwrite 1 to 8 bytes in place, keeping the size; the others hand
        // the state back unchanged.
        if (random.nextBool())
            for (int k = 1 + random.nextInt (8); --k >= 0 && state.getSize() > 0;)
                static_cast<juce::uint8*> (state.getData())[random.nextInt ((int) state.getSize())] = (juce::uint8) random.nextInt (256);

        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    EXPECT_EQ (AllocationCounter::allocations.load(), 0) << "allocations while processing";

    // Afterwards, with the first state back, A4 sounds at 440 Hz.
    processor.setStateInformation (firstState.getData(), (int) firstState.getSize());
    constexpr double rate = 48000.0;
    host.prepare (rate, 512);
    // The wheel and the controllers are the host's to reset, as a player would.
    for (int channel = 1; channel <= 16; ++channel)
    {
        // 8192 is the centre of the wheel's 0 to 16383. The cycles may have bent any of the 16
        // channels, and a leftover bend would shift the pitch measured below.
        host.midi.addEvent (juce::MidiMessage::pitchWheel (channel, 8192), 0);
        host.midi.addEvent (juce::MidiMessage::controllerEvent (channel, 121, 0), 0);
        host.midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
    }

    // Delivers the resets in a block of their own, ahead of the note.
    ASSERT_TRUE (host.process (512));
    host.midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 90), 0);

    std::vector<float> left;

    // 94 * 512 = 48128 samples, just over a second. The first block carries the note-on, and
    // process() then clears it.
    for (int b = 0; b < 94; ++b)
    {
        ASSERT_TRUE (host.process (512));
        left.insert (left.end(), host.buffer.getReadPointer (0), host.buffer.getReadPointer (0) + 512);
    }

    // 1.5 Hz at 440 Hz is about 6 cents, so a leftover bend or a rate kept from an earlier cycle
    // would show.
    EXPECT_NEAR (TestSupport::peakFrequency (left, 4800, 24000, rate, 430.0, 450.0, 0.05), 440.0, 1.5);
    processor.releaseResources();
}
