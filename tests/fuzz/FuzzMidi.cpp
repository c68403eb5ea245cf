/*
 * Turns the fuzzer's bytes into commands for one long-lived processor. Each command queues a MIDI
 * event, sets a parameter or renders a block; rendering hands over the queued events, empties the
 * queue and checks the samples. The processor is kept from one input to the next, so an input
 * first restores the saved state and silences the channels, and ends with a block that plays what
 * is still queued.
 */
#include "FuzzTargets.h"

#include "core/VelmoProcessor.h"

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    // Both the size the processor is prepared for and the size of the shared buffer, so no block
    // may be longer.
    constexpr int maxBlock = 4096;

    struct Player
    {
        Player()
        {
            processor.setRateAndBufferSizeDetails (rate, maxBlock);
            processor.prepareToPlay (rate, maxBlock);
            processor.useLibraryFolder (FuzzSupport::library ("mini"));

            // Waits for the samples, so that what an input plays does not depend on how far
            // loading has come.
            while (processor.sampler.isLoading())
                juce::Thread::sleep (5);

            // Taken once the library is in place, and before any input has changed a parameter.
            processor.getStateInformation (initialState);
            buffer.setSize (2, maxBlock);
            midi.ensureSize (65536);
        }

        void process (int numSamples)
        {
            // Refers to the first numSamples of the shared buffer without copying; numSamples must
            // not exceed maxBlock.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, numSamples);
            processor.processBlock (block, midi);
            // Without this the next block would play the same events again.
            midi.clear();

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto v = block.getSample (c, i);
                    FuzzSupport::require (std::isfinite (v) && std::abs (v) <= 1.0f, "output is finite and within full scale");
                }
        }

        VelmoProcessor processor;
        juce::MemoryBlock initialState;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    // Bytes in a message, from its status. Channel messages ignore the low four bits: 0x93 counts
    // as 0x90 and has 3. From 0xf0 up the whole byte decides. System exclusive has no fixed length
    // and is kept out by the caller.
    int messageLength (uint8_t status)
    {
        switch (status & 0xf0)
        {
            case 0xc0:
            case 0xd0: return 2;
            case 0xf0: return status == 0xf1 || status == 0xf3 ? 2 : (status == 0xf2 ? 3 : 1);
            default: return 3;
        }
    }
}

// MIDI and automation: the bytes are a little program of MIDI events (every channel and message,
// system exclusive included), parameter changes and blocks of any size up to the prepared one,
// played on the generated mini library. Every output sample is finite and within full scale.
int fuzzMidi (const uint8_t* data, size_t size)
{
    // Built on the first input and kept for the life of the process, since loading the library for
    // each input would be slow.
    static auto* player = new Player();
    auto& p = player->processor;
    const auto& parameters = p.getParameters();

    // Each input starts from the same place: the first state, nothing sounding.
    p.setStateInformation (player->initialState.getData(), (int) player->initialState.getSize());

    for (int channel = 1; channel <= 16; ++channel)
        player->midi.addEvent (juce::MidiMessage::allNotesOff (channel), 0);

    // Delivers the note-offs and leaves the queue empty for the input's own events.
    player->process (64);

    size_t i = 0;
    // Past the end it yields 0, so a command cut short still completes; the loop then stops before
    // another one.
    const auto next = [&] { return i < size ? data[i++] : (uint8_t) 0; };
    int position = 0;

    while (i < size)
    {
        switch (next() % 4)
        {
            case 0:
            {
                // Gives 1 to 4096: the two bytes 0xff 0xff make 65535, whose remainder 4095
                // becomes 4096. A block is never empty.
                const int numSamples = 1 + ((next() << 8 | next()) % maxBlock);
                player->process (numSamples);
                position = 0;
                break;
            }

            case 1:
            {
                auto* parameter = parameters[next() % parameters.size()];
                // Spreads the byte over the whole range: 0 gives 0.0 and 255 gives 1.0.
                parameter->setValueNotifyingHost ((float) next() / 255.0f);
                break;
            }

            case 2:
            {
                // The top bit marks a status byte and must be clear in data bytes: 0x15 becomes
                // the status 0x95. The braces read the three bytes in order.
                uint8_t bytes[3] = { (uint8_t) (next() | 0x80), (uint8_t) (next() & 0x7f), (uint8_t) (next() & 0x7f) };

                if (bytes[0] != 0xf0 && bytes[0] != 0xf7)
                    player->midi.addEvent (bytes, messageLength (bytes[0]), position);

                // Moves on by 0 to 63 samples, so events may share a position, and stops at 4095,
                // the last sample of the longest block.
                position = juce::jmin (position + (next() % 64), maxBlock - 1);
                break;
            }

            default:
            {
                // System exclusive, with whatever a device might put inside.
                uint8_t sysex[34] = { 0xf0 };
                // 1 to 32 data bytes; with the opening and closing bytes that is at most 34, the
                // size of the array.
                const int length = 1 + next() % 32;

                for (int k = 1; k <= length; ++k)
                    sysex[k] = (uint8_t) (next() & 0x7f);

                sysex[length + 1] = 0xf7;
                player->midi.addEvent (sysex, length + 2, position);
                break;
            }
        }
    }

    // Events queued after the last block command would otherwise go unplayed, and be waiting when
    // the next input starts.
    player->process (256);
    return 0;
}
