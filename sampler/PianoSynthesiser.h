#pragma once

#include "sampler/LibraryLayout.h"
#include "sampler/PianoSound.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class PianoVoice;
class MechanicalNoisePlayer;
class ReleaseSamplePlayer;
class FeltPlayer;
class TextureNotes;

/** The piano's synthesiser: keeps the loaded sounds filed by bank and note and replaces the
    framework's note and voice handling with the piano's own: bank, velocity-layer and round-robin
    choice with layer crossfades, the sustain (with half pedalling), sostenuto and soft pedals,
    pedal noises, an MPE zone, raindrop notes on MIDI channel 16, a voice limit with a stealing
    score, and the texture notes that outlive their voice while the key or the pedal holds them.

    Threads: the engine's block hands its settings over on the audio thread holding the lock,
    then renders through the framework's renderNextBlock, which holds the lock for the
    whole block. The library load thread swaps a new sound set in under the same lock. `mpeActive`
    and the voice cap are atomics read or written without the lock. Nothing here allocates while
    notes are handled: candidate lists are fixed arrays and the sound lists are only read. */
class PianoSynthesiser : public juce::Synthesiser
{
public:
    static constexpr int numNotes = 128;
    static constexpr int raindropChannel = 16;
    static constexpr int maxRaindropVoices = 32;
    static constexpr int maxCandidates = 4;
    static constexpr int layerReach = 12;         // velocity steps over which a neighbouring layer fades out
    static constexpr float pedalThreshold = 0.3f; // sustain above this counts as down (bank choice, textures, noises)
    static constexpr int defaultVoiceCap = 48;
    static constexpr int ecoVoiceCap = 32;

    /** Per bank and MIDI note, the sounds that answer the note, in the order the load filed them.
        Not owning: the framework's sound array owns the sounds. */
    using NoteList = std::vector<PianoSound*>;
    using SoundLists = std::array<std::array<NoteList, numNotes>, LibraryLayout::numBanks>;
    using SoundArray = juce::ReferenceCountedArray<juce::SynthesiserSound>;

    /** Which optional banks a sound set holds, and its largest round-robin count. */
    struct BankFlags
    {
        int maxRoundRobin = 1;
        bool hasSustainBank = false, hasUnaCordaBank = false, hasHalfSpeedBank = false, hasVinylBank = false;
    };

    /** One sound chosen for a note-on, with its crossfade weight. */
    struct Candidate
    {
        PianoSound* sound = nullptr;
        float weight = 0.0f;
    };

    /** The outcome of the sound choice for one note-on, sorted by weight, highest first. */
    struct NoteChoice
    {
        std::array<Candidate, maxCandidates> candidates {};
        int count = 0;
        SampleBank bank = SampleBank::normal; // the bank the candidates come from (after any fallback)
        int roundRobin = 0;                   // r, 0-based
        bool hasPartner = false;              // a sustain-pedal layer below V blends with the normal bank
    };

    PianoSynthesiser();
    ~PianoSynthesiser() override;

    /** The lock the audio thread holds while it handles MIDI and renders (recursive). */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    //==========================================================================
    // juce::Synthesiser

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;
    void allNotesOff (int midiChannel, bool allowTailOff) override;
    void handleMidiEvent (const juce::MidiMessage&) override;
    juce::SynthesiserVoice* findFreeVoice (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber,
                                           bool stealIfNoneAvailable) const override;
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound*, int midiChannel, int midiNoteNumber) const override;

    /** Steps the piano voices' envelopes side by side, then renders every voice in order. */
    void renderVoices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    using juce::Synthesiser::renderVoices;

    //==========================================================================
    // Wiring (once, before any block)

    /** The players the synthesiser reaches: the sample players whose start offsets follow each
        event's position (the noise player also plays the pedal noises) and the texture player,
        whose notes the synthesiser holds and releases. Any may be null. */
    struct Players
    {
        MechanicalNoisePlayer* noisePlayer = nullptr;
        ReleaseSamplePlayer* releasePlayer = nullptr;
        FeltPlayer* feltPlayer = nullptr;
        TextureNotes* texturePlayer = nullptr;
    };

    /** Hands the players over; call it before any block (or holding the lock). */
    void connect (const Players& players) noexcept;

    /** The raindrop generator's tables (per-note pan -1..1 and the level), read as each raindrop
        note starts; set once, before any block. Either may be null. */
    void setRaindropTables (const float* pan, const float* level) noexcept
    {
        raindropPan = pan;
        raindropLevel = level;
    }

    //==========================================================================
    // Block processing (audio thread, holding the lock, before the block renders)

    /** The settings the engine's block hands over each block. */
    struct BlockSettings
    {
        bool pedalBankOn = true;     // "pedalBankOn"
        int bankMode = 0;            // "sampleBank": 0 normal, 1 halfspeed, 2 vinyl, 3 nothing special
        float unaCordaAmount = 0.0f; // "unaCorda"
        float pedalNoiseLevel = 0.0f;
        bool mpeMode = false; // "mpeMode"
    };

    /** Takes this block's settings, then applies "mpeMode" (applyMpeMode). */
    void applyBlockSettings (const BlockSettings& settings) noexcept;

    /** Applies the "mpeMode" switch for this block: unless a configuration message set the zone,
        the switch turns the parameter zone (members 2..15, bend 48) on or off; then publishes
        `mpeActive`. */
    void applyMpeMode (bool mpeModeOn) noexcept;

    /** The pitch-bend range the voices use: the zone's while it is enabled, else 2 semitones. */
    float getVoiceBendRange() const noexcept { return zoneEnabled ? memberBendRange : 2.0f; }

    /** The voice limit: 48, or 32 in the CPU eco mode (any thread). */
    void setVoiceCap (int cap) noexcept { voiceCap.store (cap, std::memory_order_relaxed); }
    int getVoiceCap() const noexcept { return voiceCap.load (std::memory_order_relaxed); }

    //==========================================================================
    // State (read holding the lock, or by the tests)

    /** The sustain pedal, 0..1, and the soft pedal, 0..1, as the last controllers set them. */
    float getSustainValue() const noexcept { return sustainValue; }
    float getSoftPedal() const noexcept { return softPedal; }

    /** The last block's "unaCorda". */
    float getUnaCordaAmount() const noexcept { return block.unaCordaAmount; }

    /** The players handed over and the settings of the last block. */
    const Players& getPlayers() const noexcept { return players; }
    const BlockSettings& getBlockSettings() const noexcept { return block; }

    /** Which keys are held (raindrop notes never are). */
    const std::array<bool, numNotes>& getKeysHeld() const noexcept { return keyHeld; }

    /** Which optional banks the loaded set holds, and its largest round-robin count. */
    BankFlags getBankFlags() const noexcept
    {
        return { maxRoundRobin, hasSustainBank, hasUnaCordaBank, hasHalfSpeedBank, hasVinylBank };
    }

    /** The next round robin of each note, 0-based. */
    const std::array<int, numNotes>& getRoundRobins() const noexcept { return roundRobin; }

    /** The MPE zone: enabled, set by a configuration message, its last member channel and its
        members' bend range in semitones; each member channel's last timbre, 0..1. */
    bool isZoneEnabled() const noexcept { return zoneEnabled; }
    bool isZoneFromConfiguration() const noexcept { return zoneFromConfiguration; }
    int getLastMemberChannel() const noexcept { return lastMemberChannel; }
    float getMemberBendRange() const noexcept { return memberBendRange; }
    float getChannelTimbre (int channel) const noexcept { return channelTimbre[(size_t) (channel - 1)]; }

    /** True while the MPE zone is enabled (any thread). */
    bool isMpeActive() const noexcept { return mpeActive.load(); }

    /** The texture note each key holds after its voice finished (0 = none), and whether its release
        waits for the pedal's rise. */
    int32_t getHeldTexture (int midiNote) const noexcept { return heldTextures[(size_t) midiNote]; }
    bool isTextureDeferred (int midiNote) const noexcept { return deferredTextures[(size_t) midiNote]; }

    /** The sound lists by bank and note (never null). */
    const SoundLists& getSoundLists() const noexcept { return *soundLists; }

    //==========================================================================
    // Library load thread

    /** Files every sound by (bank, note) for each note 0..127 it answers, in array order. */
    static std::unique_ptr<SoundLists> fileSounds (const SoundArray& newSounds);

    /** Swaps a new sound set in under the lock: all notes off without tail-off, the sound array
        replaced, the bank flags set and the note lists exchanged. On return `lists` holds the
        replaced lists and `replaced` references the replaced sounds: free them after this call,
        outside the lock. */
    void swapSoundSet (const SoundArray& newSounds, std::unique_ptr<SoundLists>& lists, const BankFlags& flags,
                       SoundArray& replaced);

    //==========================================================================
    // Voices (audio thread, inside the lock)

    /** A finished voice hands over its texture note: kept while the key is down or the pedal holds
        it (deferred to the pedal's rise when the key is already up), else released. */
    void handOverTexture (int midiNote, int32_t textureId) noexcept;

    /** Releases a texture note through `texturePlayer`, when both are set. */
    void releaseTexture (int32_t textureId) noexcept;

private:
    friend struct PianoSynthesiserTestAccess; // the tests check the sound choice and stealing rules

    // Sound choice and stealing rules

    /** The bank a new note comes from, before the fallback to the normal bank. */
    SampleBank chooseBank() const noexcept;

    /** Chooses the sounds for note n at layer velocity V (1..127) and advances the note's
        round-robin counter as a note-on does. No candidates for notes outside 0..127. */
    NoteChoice chooseSounds (int midiNote, int layerVelocity) noexcept;

    /** The integer velocity that picks layers: max(1, truncate(127 x v)). */
    static int layerVelocityOf (float velocity) noexcept;

    /** The stealing score of a voice; the higher, the sooner it is taken. */
    static double stealScore (float envLevel, bool damping, bool sameNote, double ageSeconds, bool keyDown,
                              int voiceNote) noexcept;

    /** The output gains (left, right) of a raindrop note with pan p (-1..1) and level L. */
    static std::array<float, 2> raindropGains (float pan, float level) noexcept;

    /** The nearest sustain-pedal layer below V that blends with the normal bank's covering layer,
        with its weight and the covering layer's (none: the covering layer alone, at 1). */
    struct PedalPartner
    {
        PianoSound* sound = nullptr;
        float weight = 0.0f, mainWeight = 1.0f;
    };

    // The steps of chooseSounds, in order.
    PedalPartner findPedalPartner (const NoteList& list, int midiNote, int V) const noexcept;
    int nextRoundRobin (int midiNote, int maxRoundRobins) noexcept;
    static void collectCandidates (NoteChoice& choice, const NoteList& list, int V, bool strict,
                                   const PedalPartner& partner) noexcept;
    static void sortByWeight (NoteChoice& choice) noexcept;

    // The steps of noteOn, in order: the raindrop limit, the re-strike, each started voice's setup.
    void limitRaindropVoices() noexcept;
    void restrike (int channel, int midiNote) noexcept;
    void prepareVoice (PianoVoice& voice, float weight, bool partner, bool raindrop, int channel, int midiNote) noexcept;

    PianoVoice* pianoVoice (int index) const noexcept;
    void setPlayerOffsets (int offset) noexcept;
    void releaseHeldTexture (size_t note) noexcept;
    void releaseAllTextures() noexcept;
    bool isMemberChannel (int channel) const noexcept;
    bool reachesVoice (const PianoVoice&, int channel) const noexcept;
    void handlePressure (int channel, int value) noexcept;
    void handleTimbre (int channel, int value) noexcept;
    void handleSustain (int channel, int value) noexcept;
    void handleSostenuto (int channel, int value) noexcept;
    bool handleRegisteredParameter (int channel, int controller, int value) noexcept;

    // The voice started by the note-on in progress: its own quieter partner never steals it.
    const juce::SynthesiserVoice* protectedVoice = nullptr;

    Players players;     // handed over once (connect)
    BlockSettings block; // this block's settings (applyBlockSettings)

    // Texture notes whose voice finished while the key or the pedal held them (0 = none)
    std::array<int32_t, numNotes> heldTextures {};
    std::array<bool, numNotes> deferredTextures {};

    // MPE zone
    bool zoneEnabled = false;
    int masterChannel = 1;
    int firstMemberChannel = 2;
    int lastMemberChannel = 15;
    float memberBendRange = 48.0f; // semitones
    std::atomic<bool> mpeActive { false };
    std::array<float, 16> channelTimbre {};
    bool mpeModeParameter = false;

    // Raindrop generator tables: per-note pan -1..1 and the level
    const float* raindropPan = nullptr;
    const float* raindropLevel = nullptr;

    bool zoneFromConfiguration = false;
    std::array<int, 16> rpnMsb {};
    std::array<int, 16> rpnLsb {};

    // Pedals and keys
    float sustainValue = 0.0f;
    bool sostenutoDown = false;
    std::array<bool, numNotes> keyHeld {};
    std::array<int, numNotes> roundRobin {};
    int maxRoundRobin = 1;

    // Banks
    bool hasSustainBank = false;
    bool hasUnaCordaBank = false, hasHalfSpeedBank = false, hasVinylBank = false;
    float softPedal = 0.0f;

    /** The sound lists by bank and note (never null; beside the framework's owning array,
        juce::Synthesiser::sounds). */
    std::unique_ptr<SoundLists> soundLists;

    std::atomic<int32_t> voiceCap { defaultVoiceCap };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoSynthesiser)
};
