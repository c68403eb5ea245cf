#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** The raindrop notes' pending note-offs: each note's end on the engine's sample clock, sent in the
    block it falls due. A fixed queue; nothing allocates. Audio thread. */
class RaindropNoteOffs
{
public:
    static constexpr int capacity = 1024;
    static constexpr juce::uint8 noteOffStatus = 0x8f; // channel 16

    /** Drops a note's pending note-off: a retriggered note's new note-off ends it. */
    void forget (int note) noexcept;

    /** Ends a note `end` samples after the start of the block that begins at `now`: within the
        block when it falls inside, else once due. A full queue cuts its soonest-ending note short
        at the block's last sample to make room. */
    void add (juce::MidiBuffer& midi, int note, std::int64_t end, int numSamples, std::int64_t now);

    /** Sends the note-offs that fall due in the block of `numSamples` beginning at `now`. */
    void sendDue (juce::MidiBuffer& midi, int numSamples, std::int64_t now);

    /** Sends every pending note-off at `position` and empties the queue. */
    void flush (juce::MidiBuffer& midi, int position);

    int size() const noexcept { return count; }

private:
    struct Pending
    {
        int note = 0;
        std::int64_t time = 0;
    };

    std::array<Pending, capacity> pending {};
    int count = 0;
};
