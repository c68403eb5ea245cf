#pragma once

#include "sampler/DamperThump.h"
#include "sampler/DispersionSection.h"
#include "sampler/PianoSound.h"
#include "sampler/VoiceBiquad.h"
#include "sampler/VoiceRandom.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

class StreamingManager;
struct StreamSlot;
class ReleaseSamplePlayer;
class MechanicalNoisePlayer;
class FeltPlayer;
class TextureNotes;
class PianoSynthesiser;
class MicrotuningManager;
struct EnvelopeStepper;

/** Plays one sampled piano note: the preloaded start of each microphone's recording from memory,
    continued from its disk stream, with tuning, detune, bend, a piano envelope with half
    pedalling, soft pedal, velocity curve and dynamic range, per-microphone gains with time
    alignment, colour shelves and small random per-note variations. At the note's start it
    triggers the hammer and key-down noises, the felt layer and a texture note; at the key's
    release the key-up noise and a release sample, or a synthesized damper thump.

    Threads: every method runs on the audio thread inside the synthesiser's lock (pushSettings in
    the engine's block, before the synthesiser renders). Nothing here allocates,
    locks or touches the disk once the voice is constructed. */
class PianoVoice : public juce::SynthesiserVoice
{
public:
    enum EnvelopeState : int32_t
    {
        Idle = 0,
        Attack = 1,
        Decay1 = 2,
        Decay2 = 3,
        Ring = 4, // free decay of a sounding string
        Damp = 5  // dampers fading the string out
    };

    static constexpr int numMics = PianoSound::numMics;
    static constexpr int noDamperNote = 84; // strings from this note up have no damper
    static constexpr int lowestKey = 21;    // A0 and C8: the keyboard's ends, across which notes pan
    static constexpr int highestKey = 108;

    /** The sustain pedal's travel (0..1): below halfPedalStart the damper rests on the string,
        over the next halfPedalWidth it lifts, and a damper below damperLiftedBelow leaves the
        string free to ring after its key is released. */
    static constexpr float halfPedalStart = 0.3f;
    static constexpr float halfPedalWidth = 0.4f;
    static constexpr float halfPedalEnd = 0.7f;
    static constexpr float damperLiftedBelow = 0.9f;
    static constexpr float minEnvelopeTime = 0.0005f;

    /** The engine's parts every voice reaches, wired once when the voices are made: the disk
        streaming, the sample players its notes trigger, the texture notes, the synthesiser that
        keeps a finished note's texture, the velocity-curve and stretch-tuning tables (128 entries
        each, rebuilt in place by their owner) and the tuning. The voices read them through a
        reference, so the owner may fill a field in later (before any block). Any may be null. */
    struct Resources
    {
        StreamingManager* streaming = nullptr;
        ReleaseSamplePlayer* releasePlayer = nullptr;
        MechanicalNoisePlayer* noisePlayer = nullptr;
        FeltPlayer* feltPlayer = nullptr;
        TextureNotes* texturePlayer = nullptr;
        PianoSynthesiser* synth = nullptr;
        const float* velocityCurve = nullptr; // none: linear
        const float* stretchCents = nullptr;  // none: no stretch
        MicrotuningManager* microtuning = nullptr;
    };

    /** The values the engine pushes into every voice each block, before the synthesiser renders. */
    struct BlockSettings
    {
        float attack = 0.015f, decay = 1.0f, sustain = 0.8f, release = 0.3f; // s, s, 0..1, s
        float hammerLevel = 0.5f;
        float keyNoiseLevel = 0.0f; // "keyNoise" x "keyNoiseOn"
        float feltLevel = 0.0f;     // "feltVolume"^2 when felt is on, else 0
        float dynamics = 1.0f;      // 0..1.25
        float micAlign = 0.0f;      // 0..1
        bool startJitter = true;
        float detuneSemitones = 0.0f;
        float colour = 0.5f;                                         // 0..1
        float damperLevel = 0.3f;                                    // "damperNoise" x "damperNoiseOn"
        float releaseSampleLevel = 0.009f;                           // damperLevel^2 x 0.1
        std::array<float, numMics> targetGains { 1.0f, 0.0f, 0.0f }; // close, overhead, room; linear
        float bendRange = 2.0f;                                      // semitones
    };

    /** A voice that reaches the parts in `resources`, which must outlive it. */
    explicit PianoVoice (const Resources& resources);

    /** A voice that reaches nothing: no streams, players, textures, tables or tuning. */
    PianoVoice();
    ~PianoVoice() override;

    //==========================================================================
    // juce::SynthesiserVoice
    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    //==========================================================================
    // Set by the engine each block

    /** Writes the block's piano settings: envelope coefficients are remade only when one of the
        four times changed, the detune ratio only when the detune changed; the tuning ratio is
        asked of the microtuning manager for a sounding note 0..127. */
    void pushSettings (const BlockSettings& settings) noexcept;

    //==========================================================================
    // Used by the synthesiser

    void setLayerWeight (float weight) noexcept { layerWeight = weight; }
    void setQuiet (bool isQuiet) noexcept { quiet = isQuiet; }
    void setRaindrop (bool isRaindrop) noexcept { raindrop = isRaindrop; }
    void setTimbre (float newTimbre) noexcept { timbre = newTimbre; }
    void setOutputGains (float left, float right) noexcept { outputGains = { left, right }; }
    void setPressure (float newPressure) noexcept { pressure = newPressure; }

    /** The voice's own key-down flag (distinct from the framework's isKeyDown). */
    void setVoiceKeyDown (bool isDown) noexcept { keyDown = isDown; }
    void setSostenutoHeld (bool held) noexcept { sostenutoHeld = held; }
    void setEnvState (EnvelopeState state) noexcept { envState = state; }

    /** The release state: Decay2 for a note without damper, else Damp; only while not Idle. */
    void enterReleaseState() noexcept;

    /** Releases the texture note this voice started, if any. */
    void releaseTextureNote() noexcept;

    /** Designs both colour shelves for a colour setting and channel timbre (0..1, 0.5 neutral),
        a note-on velocity and a note; their states are kept. */
    void updateColourShelves (float colourSetting, float channelTimbre, float velocity, int midiNote) noexcept;

    /** The same with the voice's own colour, timbre, note-on velocity and note (controller 74). */
    void updateColourShelves() noexcept { updateColourShelves (settings.colour, timbre, shelfVelocity, note); }

    EnvelopeState getEnvState() const noexcept { return envState; }
    float getEnvLevel() const noexcept { return envLevel; }
    bool isVoiceKeyDown() const noexcept { return keyDown; }
    bool isSostenutoHeld() const noexcept { return sostenutoHeld; }
    bool isQuiet() const noexcept { return quiet; }
    bool isRaindrop() const noexcept { return raindrop; }
    bool hasNoDamper() const noexcept { return noDamper; }
    double getStartTimeMs() const noexcept { return startTimeMs; }
    float getPressure() const noexcept { return pressure; }
    float getTimbre() const noexcept { return timbre; }
    float getDamper() const noexcept { return damper; }
    float getSoftLevel() const noexcept { return softLevel; }
    float getLevel() const noexcept { return level; }
    float getLayerWeight() const noexcept { return layerWeight; }
    int getNote() const noexcept { return note; }
    int getTextureId() const noexcept { return textureId; }
    FeltPlayer* getFeltPlayer() const noexcept { return resources.feltPlayer; }
    TextureNotes* getTexturePlayer() const noexcept { return resources.texturePlayer; }
    const PianoSound* getPianoSound() const noexcept { return pianoSound; }

    /** The longest block whose envelopes stepEnvelopesAhead steps. */
    static constexpr int envelopeAheadCapacity = 1024;

    /** The most voices whose envelopes one call steps ahead (more are left to step their own). */
    static constexpr int maxAheadVoices = 128;

    /** Steps the envelopes of `count` voices over their next `numSamples` samples ahead of their
        render, the voices' recursions side by side in vector lanes so that each hides the others'
        latency. Each voice's next renderNextBlock of exactly `numSamples` samples takes its
        envelope from there, bit for bit what it would step itself; any other call in between
        (a note, a pedal, another block length) leaves the voice to step its own. Voices without a
        note, and blocks longer than envelopeAheadCapacity, are left to the voices. */
    static void stepEnvelopesAhead (PianoVoice* const* voices, int count, int numSamples) noexcept;

    /** Test and offline-render hook: reseeds the level, dispersion and thump generators, so that
        two renders with the same seeds come out identical. Voices should get distinct seeds. */
    void seedRandomness (uint64_t seed) noexcept;

    /** The millisecond clock behind note start times and held times: the high-resolution wall
        clock unless a render installs its own (for example one driven by the samples rendered, so
        that offline renders repeat exactly). Null restores the wall clock. Set it while nothing
        renders; the synthesiser's voice ages should read nowMs() as well. */
    using Clock = double (*)() noexcept;
    static void setClock (Clock clock) noexcept;
    static double nowMs() noexcept;

    /** The key pan (left, right) of a note. */
    static std::array<float, 2> keyPan (int midiNote) noexcept;

    /** The colour shelves' gain in dB for the given colour, timbre and velocity; 0 when neutral. */
    static float colourShelfGainDb (float colourSetting, float channelTimbre, float velocity) noexcept;

private:
    /** How a block reads a microphone: directly from memory, directly from its stream's ring
        (every read within published data, no late-data fade running), or frame by frame. */
    enum class ReadMode : uint8_t
    {
        general,
        memory,
        ring
    };

    /** The settings before the first push: envelope times no push can give, so that the first
        push makes the envelope coefficients, and full release samples. */
    static constexpr BlockSettings unpushedSettings() noexcept
    {
        BlockSettings unpushed;
        unpushed.attack = unpushed.decay = unpushed.sustain = unpushed.release = -1.0f;
        unpushed.releaseSampleLevel = 1.0f;
        return unpushed;
    }

    friend class VoiceEnvelopeBundle;   // steps the envelopes of many voices ahead, side by side
    friend struct PianoVoiceTestAccess; // the tests and benchmarks read the inner state

    /** One envelope step as the renderer takes it; returns the level used for the sample. */
    float stepEnvelope() noexcept;

    float readMic (int mic, int channel, int frame) noexcept;
    void noteLateStream() noexcept;
    void takeOfflineFrames (StreamSlot& slot, int mic, int lastIndex) noexcept;
    EnvelopeStepper envelopeStepper() const noexcept;

    // The block's steps; the per-chunk ones stay inline in the render loop
    struct BlockPlan;
    struct Chunk;
    bool readyToRender() noexcept;
    BlockPlan planBlock (int numSamples) noexcept;
    void chooseReadMode (BlockPlan& plan, int mic, int firstIndex, int lastIndex) const noexcept;
    template <bool ahead>
    forcedinline int stepControl (EnvelopeStepper& stepper, Chunk& chunk, int todo, int len, bool& finished) noexcept;
    forcedinline int stepPositions (Chunk& chunk, int todo, int len, bool& finished) noexcept;
    bool takeEnvelopeAhead (int numSamples) noexcept;
    void finishEnvelope (EnvelopeStepper& stepper, bool ahead, int steps, int numSamples) noexcept;
    forcedinline void renderMics (BlockPlan& plan, Chunk& chunk, float* left, float* right) noexcept;
    bool mixMicsFirst (BlockPlan& plan, Chunk& chunk) noexcept;
    forcedinline void accumulateMic (BlockPlan& plan, Chunk& chunk, int mic) noexcept;
    ReadMode directReadAt (const Chunk& chunk, int mic, int k, int len) const noexcept;
    void accumulateFrameByFrame (Chunk& chunk, int mic, int len) noexcept;
    forcedinline void renderMono (const BlockPlan& plan, Chunk& chunk) noexcept;
    forcedinline void mixChunk (Chunk& chunk, float* left, float* right) noexcept;
    void publishStreams (const BlockPlan& plan, int rendered) noexcept;
    void finishNote() noexcept;
    void releaseAllStreams() noexcept;
    // The steps of startNote, in order
    void takeSound (const PianoSound& sound, int midiNote) noexcept;
    void acquireStreams (const PianoSound& sound, double speed) noexcept;
    void startPitch (const PianoSound& sound, int midiNote, double speed, int wheel) noexcept;
    void startEnvelope (int midiNote, float velocity, double rate) noexcept;
    void startFilters (int midiNote, float velocity, double rate) noexcept;
    void triggerNoteSounds (int midiNote, float velocity) noexcept;

    void recomputeEnvelopeCoefficients() noexcept;
    void recomputeIncrement() noexcept;
    void handOverTextureNote() noexcept;
    void releaseCheck() noexcept;

    // Envelope
    double envelopeRate = 44100.0;
    EnvelopeState envState = Idle;
    float envLevel = 0.0f;
    float attackCoef = 0.01f, decay1Coef = 0.001f, decay2Coef = 0.0002f;
    float ringFactor = 0.99999f;
    float sustainTarget = 0.8f;
    float releaseCoef = 0.005f;
    float releaseFactor = 1.0f;
    float keyScale = 1.0f, velocityScale = 1.0f;
    bool noDamper = false;

    // The block's pushed settings; what derives from them is remade in pushSettings when its
    // inputs change
    BlockSettings settings = unpushedSettings();

    // Links
    const Resources& resources;
    std::array<StreamSlot*, numMics> streams {};
    bool playedPastData = false; // the note read past what its streams or its preload held
    int32_t startFrame = 0;
    const PianoSound* pianoSound = nullptr;
    bool unaCordaSound = false;

    // Pitch
    double baseIncrement = 1.0, increment = 1.0;
    double bendRatio = 1.0, detuneRatio = 1.0, stretchRatio = 1.0, randomDetune = 1.0;

    // Playback
    double position = 0.0;
    std::array<float, 2> lastOutput { 0.0f, 0.0f };
    std::array<float, 2> fadeFrom { 0.0f, 0.0f };
    int32_t fadeRemaining = 0, fadeLength = 1;
    VoiceRandom levelRandom;
    float level = 1.0f;
    float layerWeight = 1.0f;
    int32_t note = -1;
    std::array<float, 2> notePan = keyPan (60); // keyPan of the note, taken when it starts
    double startTimeMs = 0.0;
    bool keyDown = false, sostenutoHeld = false;
    float damper = 1.0f;
    float pressure = 0.0f;
    float timbre = 0.5f;
    float shelfVelocity = 0.5f;
    float softLevel = 1.0f;
    bool quiet = false, raindrop = false;
    std::array<float, 2> outputGains { 1.0f, 1.0f };
    int32_t textureId = 0;

    // Filters
    VoiceBiquad leftShelf, rightShelf;
    DispersionSection dispersion;
    DamperThump thump;

    // Per-note copies
    float startVelocity = 0.0f;
    float tuningRatio = 1.0f;
    std::array<float, numMics> currentGains { 1.0f, 0.0f, 0.0f };
    std::array<int32_t, numMics> micOffsets {};
    std::array<int32_t, numMics> lastFrames {};
    std::array<float, numMics> micLevels { 1.0f, 1.0f, 1.0f };

    // Per-block scratch (no allocation while rendering)
    std::array<juce::int64, numMics> writeSnapshot {};

    // The envelope stepped ahead for the next block: its values, the first sample after which it
    // is idle, where it ends, and the level and state it started from
    struct EnvelopeAhead
    {
        int samples = 0; // 0: nothing stepped ahead
        int idleAt = 0;
        float endLevel = 0.0f, startLevel = 0.0f;
        EnvelopeState endState = Idle, startState = Idle;
        alignas (16) std::array<float, envelopeAheadCapacity> values;
    };

    EnvelopeAhead envelopeAhead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoVoice)
};
