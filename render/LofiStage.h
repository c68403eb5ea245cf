#pragma once

#include "render/FxParameters.h"
#include "render/PinkNoiseFilter.h"
#include "render/RecordCrackle.h"
#include "render/TapeWear.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The chain's lo-fi stage: tape or record wear (wow, flutter and drift of the speed, a lowered
    sample rate and resolution, soft saturation and a mono low end, crossfaded in over 30 ms),
    the record's crackle (RecordCrackle), and the noise beds (record hiss, tape hiss, and a tape
    texture and print-through that follow the signal). The vinyl and tape loops that replace the
    synthesised hiss are played by the chain after this stage, at the gains given here. Every
    random number comes from the caller's generator, in a fixed order. */
class LofiStage
{
public:
    /** Sets the rate and clears every state (draws the record click's position and pitch). */
    void prepare (double sampleRate, juce::Random& random);

    /** One block. `vinylLoop` and `tapeLoop` say whether a loop replaces the record hiss or the
        tape hiss. */
    void process (juce::AudioBuffer<float>& buffer, const FxSettings& settings, juce::Random& random,
                  bool vinylLoop, bool tapeLoop) noexcept;

    /** The vinyl loop's gain for the block just processed: the hiss level with the record's
        swell and the follower's ducking. */
    float getVinylLoopGain() const noexcept;

    /** The tape loop's gain for the block just processed. */
    float getTapeLoopGain() const noexcept { return tapeLevel * 0.018f; }

    RecordCrackle& getCrackle() noexcept { return crackle; }
    TapeWear& getWear() noexcept { return tapeWear; }

private:
    /** The block's wear, hiss, tape noise and follow from the chain's controls, and which loops
        stand in for the noise. */
    void takeSettings (const FxSettings& settings, bool vinylLoop, bool tapeLoop) noexcept;

    /** One sample of the level follower (x: the mean of the two channels' magnitudes) and the
        noise's follow gain from it. */
    forcedinline void followLevel (float x) noexcept;

    struct Channel
    {
        std::vector<float> printRing;
        float printSmooth = 0.0f;
        PinkNoiseFilter hissPink, tapePink, texturePink;
        float hissSmooth = 0.0f;
        float tapeLow = 0.0f, tapeMid = 0.0f, tapePresence = 0.0f, tapeTop1 = 0.0f, tapeTop2 = 0.0f, tapeWobble = 0.0f;
        float texture = 0.0f;
    };

    float noiseBed (Channel& channel, RandomDraws& random, float followGain, float hissSwell) noexcept;

    double sampleRate = 44100.0;
    float rate = 44100.0f;

    // Coefficients
    float followAttack = 0.0f, followRelease = 0.0f, tapeAttack = 0.0f, tapeRelease = 0.0f;
    float printCoefficient = 0.0f;
    float hissCoefficient = 0.0f, lowCoefficient = 0.0f, midCoefficient = 0.0f, presenceCoefficient = 0.0f;
    float topCoefficient = 0.0f, wobbleCoefficient = 0.0f, textureCoefficient = 0.0f;
    int printLength = 1, printDelay = 0, printIndex = 0;

    // Block values
    float amount = 0.0f, hissLevel = 0.0f, tapeLevel = 0.0f, follow = 0.0f, followFloor = 1.0f;
    bool hissOn = false, tapeOn = false, vinylHeld = false, tapeHeld = false;
    float hissGain = 0.0f, tapeHissGain = 0.0f;

    // Running state
    float envelope = 0.0f, tapeEnvelope = 0.0f, followGain = 1.0f;
    Channel channels[2];
    TapeWear tapeWear;
    RecordCrackle crackle;
};
