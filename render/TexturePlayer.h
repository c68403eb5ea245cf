#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** One texture set: a looping buffer per zone of three semitones (25 zones) and, for each
    zone, the zone to use when it has no buffer of its own. */
struct TextureSet
{
    static constexpr int numZones = 25;

    struct ZoneBuffer
    {
        juce::AudioBuffer<float> audio;
        int32_t rootNote = 60;
        int32_t length = 0;     // frames
        int32_t loopStart = 0;  // frame
    };

    std::array<const ZoneBuffer*, numZones> zones {};
    std::array<int8_t, numZones> nearestZone {};
};

/** Plays the texture notes that piano voices start: up to 16 looping slots, each released by the
    id its start returned. The audio thread starts and releases notes; nothing here allocates. */
class TexturePlayer
{
public:
    static constexpr int numSlots = 16;

    struct Slot
    {
        bool active = false;
        bool stop = false;
        int32_t startDelay = 0;
        const TextureSet::ZoneBuffer* buffer = nullptr;
        double startPosition = 0.0;
        float pitch = 0.0f;     // semitones from the buffer's root
        float gain = 0.0f;
        float envelope = 0.0f;
        int32_t id = 0;
    };

    /** Starts a texture note; the id of the note (never 0), or 0 when none starts. */
    int32_t startVoice (int midiNote, float velocity) noexcept;

    /** Lets the note with this id fade out; nothing when no active slot carries it. */
    void releaseVoice (int32_t id) noexcept;

    /** Lets every sounding texture note fade out. */
    void releaseAll() noexcept;

    /** The sample position in the block of the MIDI event being handled; new notes start there. */
    void setEventOffset (int32_t offset) noexcept { eventOffset = offset; }
    int32_t getEventOffset() const noexcept { return eventOffset; }

    /** The set played from (owned by whoever publishes it; null for none). */
    void setCurrentSet (const TextureSet* set) noexcept { currentSet = set; }
    const TextureSet* getCurrentSet() const noexcept { return currentSet; }

    void setUsableSlots (int count) noexcept { usableSlots = juce::jlimit (1, numSlots, count); }
    const Slot& getSlot (int index) const noexcept { return slots[(size_t) index]; }

private:
    std::array<Slot, numSlots> slots {};
    int usableSlots = numSlots;
    uint32_t randomState = 1;
    const TextureSet* currentSet = nullptr;
    int32_t idCounter = 0;
    int32_t eventOffset = 0;
};
