#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The finishing chain's controls for one block, each in its parameter's own units (a switch
    as 0 or 1, a choice as its index). The defaults are the parameter layout's. */
struct FxSettings
{
    float compOn = 0.0f, compThreshold = -12.0f, compRatio = 2.0f, compAttack = 10.0f, compRelease = 200.0f, compMix = 0.0f;
    float satOn = 1.0f, satDrive = 0.0f, satMix = 1.0f;
    float filterOn = 1.0f, filterCutoff = 20000.0f, filterReso = 0.7f, filterMode = 0.0f;
    float chorusOn = 1.0f, chorusRate = 0.5f, chorusMix = 0.0f;
    float delayOn = 1.0f, delayTime = 0.3f, delayFeedback = 0.3f, delayMix = 0.0f, delaySync = 0.0f;
    float reverbOn = 1.0f, reverbSize = 0.5f, reverbDamping = 0.5f, reverbMix = 0.0f;
    float lofiOn = 1.0f, lofiAmount = 0.0f, lofiHiss = 0.0f, tapeNoiseOn = 1.0f, tapeNoise = 0.0f, noiseFollow = 0.0f;
    float stereoWidth = 0.4f;

    static bool isOn (float value) noexcept { return value > 0.5f; }

    /** Every stage at work: the heavy load the tests and benchmarks run the chain with. */
    static FxSettings everyStageOn() noexcept
    {
        FxSettings s;
        s.compOn = 1.0f;
        s.compThreshold = -20.0f;
        s.compRatio = 4.0f;
        s.compMix = 1.0f;
        s.satDrive = 0.6f;
        s.satMix = 1.0f;
        s.filterCutoff = 3000.0f;
        s.filterReso = 0.8f;
        s.chorusMix = 0.5f;
        s.delaySync = 3.0f;
        s.delayFeedback = 0.6f;
        s.delayMix = 0.4f; // "1/8"
        s.reverbSize = 0.8f;
        s.reverbMix = 0.3f;
        s.lofiAmount = 1.0f;
        s.lofiHiss = 0.6f;
        s.tapeNoise = 0.6f;
        s.noiseFollow = 0.5f;
        s.stereoWidth = 0.75f;
        return s;
    }

    /** A choice's index: the value truncated. */
    static int choiceIndex (float value) noexcept { return (int) value; }
};

/** The chain's parameters as pointers to the tree's atomic values, looked up once at
    construction, so that a block reads them without a string lookup. */
class FxParameters
{
public:
    using Value = const std::atomic<float>*;

    explicit FxParameters (juce::AudioProcessorValueTreeState& parameters);

    /** Reads every control once, for one block. Any thread; relaxed loads, no locks. */
    FxSettings read() const noexcept;

private:
    Value compOn, compThreshold, compRatio, compAttack, compRelease, compMix;
    Value satOn, satDrive, satMix;
    Value filterOn, filterCutoff, filterReso, filterMode;
    Value chorusOn, chorusRate, chorusMix;
    Value delayOn, delayTime, delayFeedback, delayMix, delaySync;
    Value reverbOn, reverbSize, reverbDamping, reverbMix;
    Value lofiOn, lofiAmount, lofiHiss, tapeNoiseOn, tapeNoise, noiseFollow;
    Value stereoWidth;
};
