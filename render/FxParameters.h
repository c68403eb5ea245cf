#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The finishing chain's controls, each named after its parameter, with its default (the
    parameter layout's): X (name, default) for each. FxSettings holds their values, FxParameters
    their places in the parameter tree. */
// clang-format off
#define VELMO_FX_CONTROLS(X) \
    X (compOn, 0.0f) X (compThreshold, -12.0f) X (compRatio, 2.0f) X (compAttack, 10.0f) X (compRelease, 200.0f) X (compMix, 0.0f) \
    X (satOn, 1.0f) X (satDrive, 0.0f) X (satMix, 1.0f) \
    X (filterOn, 1.0f) X (filterCutoff, 20000.0f) X (filterReso, 0.7f) X (filterMode, 0.0f) \
    X (chorusOn, 1.0f) X (chorusRate, 0.5f) X (chorusMix, 0.0f) \
    X (delayOn, 1.0f) X (delayTime, 0.3f) X (delayFeedback, 0.3f) X (delayMix, 0.0f) X (delaySync, 0.0f) \
    X (reverbOn, 1.0f) X (reverbSize, 0.5f) X (reverbDamping, 0.5f) X (reverbMix, 0.0f) \
    X (lofiOn, 1.0f) X (lofiAmount, 0.0f) X (lofiHiss, 0.0f) X (tapeNoiseOn, 1.0f) X (tapeNoise, 0.0f) X (noiseFollow, 0.0f) \
    X (stereoWidth, 0.4f)
// clang-format on

/** The finishing chain's controls for one block, each in its parameter's own units (a switch
    as 0 or 1, a choice as its index). */
struct FxSettings
{
    // clang-format off
#define VELMO_FX_VALUE(name, byDefault) float name = byDefault;
    VELMO_FX_CONTROLS (VELMO_FX_VALUE)
#undef VELMO_FX_VALUE
    // clang-format on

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
#define VELMO_FX_POINTER(name, byDefault) Value name = nullptr;
    VELMO_FX_CONTROLS (VELMO_FX_POINTER)
#undef VELMO_FX_POINTER
};
