#pragma once

#include "sampler/PublishedSet.h"
#include "sampler/TextureNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/** One loaded texture recording: a loop from loopStart to its end, for one zone. */
struct TextureZone
{
    juce::AudioBuffer<float> audio; // 1 to 8 channels
    double sampleRate = 48000.0;
    int32_t note = 0;      // the MIDI note the file is named after
    int32_t length = 0;    // frames
    int32_t loopStart = 0; // frames: the tail was blended into this much of the head
};

/** A texture set: a recording per zone of three semitones from note 24 to 96, and for each zone
    the nearest zone that has one. Made by the loader thread, then owned by the player. */
struct TextureSet
{
    static constexpr int numZones = 25;
    static constexpr int firstNote = 24;
    static constexpr int zoneSpacing = 3; // semitones
    static constexpr uint8_t noZone = 255;

    static constexpr int noteOfZone (int zone) noexcept { return firstNote + zoneSpacing * zone; }

    /** Fills nearestZone: for each zone the filled zone nearest to it, the lower on a tie, and
        sets `loaded` when any zone is filled. */
    void buildNearestZoneMap() noexcept;

    std::array<std::unique_ptr<TextureZone>, numZones> zones;
    std::array<uint8_t, numZones> nearestZone {};
    bool loaded = false;
};

/** Plays the texture notes that the piano voices start: up to 16 looping slots, each on the zone
    nearest its note, transposed to the note, with a slow attack and release; a per-block
    intensity (squared into a gain, and into a brightness shelf) shapes the whole.

    Threads: publish on the loader thread (or the message thread for none); prepare while no block
    runs; setSlotCount on any thread; everything else on the audio thread, which never allocates,
    frees or waits here. */
class TexturePlayer final : public TextureNotes
{
public:
    static constexpr int numSlots = 16;
    static constexpr int ecoSlots = 8;

    struct Slot
    {
        bool active = false;
        bool releasing = false;
        int32_t startDelay = 0; // output samples before it starts
        const TextureZone* zone = nullptr;
        double position = 0.0;  // frames
        float transpose = 0.0f; // semitones from the zone's note
        float gain = 0.0f;
        float envelope = 0.0f;
        int32_t id = 0;
    };

    /** The block's texture controls, in their parameters' units. */
    struct Controls
    {
        float level = 0.0f;   // "textureLevel", 0..1
        float detune = 0.0f;  // semitones
        float attack = 1.2f;  // seconds
        float release = 3.5f; // seconds
    };

    TexturePlayer() = default;

    /** Loader or message thread: hands over a set, or null for none (every texture note stops at
        the next block). Frees the sets the audio thread has retired. */
    void publish (std::unique_ptr<TextureSet> set);

    /** While no block runs: the rate (48000 when not positive), the mix buffer (at least 16
        samples, reallocated only when its size changes), every slot idle and the smoothing reset. */
    void prepare (double sampleRate, int samplesPerBlock);

    /** Audio thread: takes a published set, then adds the sounding notes to the buffer. */
    void render (juce::AudioBuffer<float>& buffer, float intensity, const Controls& controls) noexcept;

    /** Starts a texture note (velocity 0..1); its id, never 0, or 0 when none starts. */
    int32_t startVoice (int midiNote, float velocity) noexcept override;

    /** Lets the note with this id fade out; nothing when no active slot carries it. */
    void releaseVoice (int32_t id) noexcept override;

    /** Lets every sounding texture note fade out. */
    void releaseAll() noexcept override;

    /** The sample position in the block of the MIDI event being handled; new notes start there. */
    void setEventOffset (int32_t offset) noexcept override { eventOffset = offset; }
    int32_t getEventOffset() const noexcept { return eventOffset; }

    /** How many slots new notes may take (16, or 8 in eco mode); any thread. Slots beyond it keep
        sounding until their notes end. */
    void setSlotCount (int count) noexcept { slotCount.store (juce::jlimit (1, numSlots, count), std::memory_order_relaxed); }
    int getSlotCount() const noexcept { return slotCount.load (std::memory_order_relaxed); }

    //==========================================================================
    // State, for the processor and the tests (audio thread)
    const TextureSet* getCurrentSet() const noexcept { return sets.get(); }
    const Slot& getSlot (int index) const noexcept { return slots[(size_t) index]; }
    int getChangeCount() const noexcept { return changeCount.load(); }
    float getSmoothedGain() const noexcept { return smoothedGain; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getMixLength() const noexcept { return mix.getNumSamples(); }
    PublishedSet<TextureSet>& publication() noexcept { return sets; }

    /** The zone a note plays, before the nearest-zone map: three notes a zone from note 23 up. */
    static int zoneForNote (int midiNote) noexcept;

private:
    void handOver() noexcept;
    void renderSlots (juce::AudioBuffer<float>& buffer, int numSamples, float level, const Controls& controls) noexcept;
    void mixSlot (Slot& slot, int numSamples, float releaseFactor, float attackStep, float detune) noexcept; // one note into the mix
    void addMix (juce::AudioBuffer<float>& buffer, int numSamples, float level) noexcept;                    // the mix with its gain ramp and shelf
    void advanceSlots (int numSamples, float level, const Controls& controls) noexcept;
    double stepOf (const Slot& slot, float detune) const noexcept;
    void deactivateAll() noexcept;

    double sampleRate = 48000.0;
    juce::AudioBuffer<float> mix;
    bool mixIsClear = false;
    float brightnessCoefficient = 0.0f;
    float previousGain = 0.0f, smoothedGain = 0.0f, smoothedBrightness = 0.0f;
    std::array<float, 2> lowPass {};
    std::atomic<int> slotCount { numSlots };
    std::array<Slot, numSlots> slots {};
    uint32_t randomState = 1;
    int32_t lastId = 0;
    int32_t eventOffset = 0;
    PublishedSet<TextureSet> sets;
    std::atomic<int32_t> changeCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (TexturePlayer)
};
