/*
 * Keeps unfinished notes in an unordered array whose first count entries are live. Removing an
 * entry moves the last one into its place, so nothing shifts. Ends arrive as offsets into the
 * block, are stored as absolute times and become offsets again when they fall due.
 */
#include "render/RaindropNoteOffs.h"

#include <algorithm>

void RaindropNoteOffs::forget (int note) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (pending[(size_t) i].note == note)
        {
            pending[(size_t) i] = pending[(size_t) --count];
            break;
        }
    }
}

void RaindropNoteOffs::add (juce::MidiBuffer& midi, int note, std::int64_t end, int numSamples, std::int64_t now)
{
    if (end < numSamples)
    {
        const juce::uint8 off[] { noteOffStatus, (juce::uint8) note, 0 };
        midi.addEvent (off, 3, (int) end);
    }
    else if (count < capacity)
    {
        // An end of 1000 in a block starting at 48000 is stored as 49000.
        pending[(size_t) count++] = { note, now + end };
    }
    else
    {
        int soonest = 0;

        for (int i = 1; i < count; ++i)
            if (pending[(size_t) i].time < pending[(size_t) soonest].time)
                soonest = i;

        const juce::uint8 off[] { noteOffStatus, (juce::uint8) pending[(size_t) soonest].note, 0 };
        midi.addEvent (off, 3, numSamples - 1);
        pending[(size_t) soonest] = { note, now + end };
    }
}

void RaindropNoteOffs::sendDue (juce::MidiBuffer& midi, int numSamples, std::int64_t now)
{
    for (int i = 0; i < count;)
    {
        const auto& entry = pending[(size_t) i];

        if (entry.time - now < numSamples)
        {
            const juce::uint8 off[] { noteOffStatus, (juce::uint8) entry.note, 0 };
            // The event is written before the slot is refilled, because entry refers to that slot.
            // An overdue note ends at sample 0.
            midi.addEvent (off, 3, (int) std::clamp<std::int64_t> (entry.time - now, 0, numSamples - 1));
            // The index stays put so that the entry moved in is checked too.
            pending[(size_t) i] = pending[(size_t) --count];
        }
        else
        {
            ++i;
        }
    }
}

void RaindropNoteOffs::flush (juce::MidiBuffer& midi, int position)
{
    for (int i = 0; i < count; ++i)
    {
        const juce::uint8 off[] { noteOffStatus, (juce::uint8) (pending[(size_t) i].note & 0x7f), 0 };
        midi.addEvent (off, 3, position);
    }

    count = 0;
}
