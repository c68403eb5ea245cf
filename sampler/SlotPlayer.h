#pragma once

#include "sampler/PlayerSlots.h"
#include "sampler/PublishedSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

/** The lifecycle the fixed-slot sample players (felt, mechanical noise, release samples) share:
    a published sample set, `numSlots` playing slots that point into it, the output rate, and the
    block position at which slots started now begin.

    A new set is adopted at the start of a block; adoption stops every slot, so no slot ever
    points into a set other than the current one. The player decides what prepare does with
    the rate it is given and then calls prepareSlots.

    Threads: publish on one loader thread; prepare while no block runs; everything else on the
    audio thread, which never allocates, frees or waits here. */
template <typename Set, typename Slot, int slotCount>
class SlotPlayer
{
public:
    static constexpr int numSlots = slotCount;

    /** The usual rate before a player is prepared, and the one rateOrFallback gives for none. */
    static constexpr double fallbackSampleRate = 48000.0;

    /** The given rate, or fallbackSampleRate when it is 0 or less. */
    static constexpr double rateOrFallback (double rate) noexcept { return rate > 0.0 ? rate : fallbackSampleRate; }

    /** Loader thread: hands over a complete set; null leaves the current set as it is. */
    void publish (std::unique_ptr<Set> set) { sets.publish (std::move (set)); }

    /** The block position of the MIDI event being handled; slots started now wait that long. */
    void setStartOffset (int samplePosition) noexcept { startOffset = juce::jmax (0, samplePosition); }

    /** Start of each block: switches to a published set when possible, stopping every slot. */
    void adoptPending() noexcept
    {
        sets.adopt ([this] { stopAllSlots(); });
    }

    const Set* getCurrentSet() const noexcept { return sets.get(); }
    const Slot& getSlot (int index) const noexcept { return slots[(size_t) index]; }
    double getSampleRate() const noexcept { return sampleRate; }
    PublishedSet<Set>& publication() noexcept { return sets; }

protected:
    /** The rate until the first prepare. */
    explicit SlotPlayer (double unpreparedRate) noexcept : sampleRate (unpreparedRate) {}
    ~SlotPlayer() = default;

    /** While no block runs: takes the output rate and silences every slot. */
    void prepareSlots (double newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        stopAllSlots();
    }

    void stopAllSlots() noexcept { PlayerSlots::stopAll (slots); }

    double sampleRate;
    int startOffset = 0;
    std::array<Slot, (size_t) numSlots> slots {};
    PublishedSet<Set> sets;

    JUCE_DECLARE_NON_COPYABLE (SlotPlayer)
};
