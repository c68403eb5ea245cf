#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The finishing chain's controls, each named after its parameter: X (name) for each.
    FxSettings holds their values, FxParameters their places in the parameter tree. */
// clang-format off
#define VELMO_FX_CONTROLS(X) \
    X (compOn) X (compThreshold) X (compRatio) X (compAttack) X (compRelease) X (compMix) \
    X (satOn) X (satDrive) X (satMix) \
    X (filterOn) X (filterCutoff) X (filterReso) X (filterMode) \
    X (chorusOn) X (chorusRate) X (chorusMix) \
    X (delayOn) X (delayTime) X (delayFeedback) X (delayMix) X (delaySync) \
    X (reverbOn) X (reverbSize) X (reverbDamping) X (reverbMix) \
    X (lofiOn) X (lofiAmount) X (lofiHiss) X (tapeNoiseOn) X (tapeNoise) X (noiseFollow) \
    X (stereoWidth)
// clang-format on

/** The finishing chain's controls for one block, each in its parameter's own units (a switch
    as 0 or 1, a choice as its index). */
struct FxSettings
{
    // clang-format off
#define VELMO_FX_VALUE(name) float name = 0.0f;
    VELMO_FX_CONTROLS (VELMO_FX_VALUE)
#undef VELMO_FX_VALUE
    // clang-format on

    /** Every control at its parameter's default, as the parameter table holds it. */
    FxSettings() noexcept : FxSettings (defaults()) {}
    FxSettings (const FxSettings&) = default;
    FxSettings& operator= (const FxSettings&) = default;

    /** The parameters' defaults, taken from the parameter table once (FxParameters takes them at
        its construction, so that no block is the first to ask). */
    static const FxSettings& defaults() noexcept;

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

private:
    // Every control left at zero, for a reading that sets each one.
    struct Unset
    {
    };

    explicit FxSettings (Unset) noexcept {}

    friend class FxParameters;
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
#define VELMO_FX_POINTER(name) Value name = nullptr;
    VELMO_FX_CONTROLS (VELMO_FX_POINTER)
#undef VELMO_FX_POINTER
};
