#pragma once

#include "render/BlockParameters.h"
#include "render/DiffusionChains.h"
#include "render/GrainCloud.h"
#include "render/InterpolationTable.h"
#include "render/SineTable.h"
#include "render/SpectralFreeze.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The shimmer pad: the block is swelled in by a bloom envelope, pre-delayed, diffused through
    two chains of twenty modulated all-pass lines, pitch-shifted by grain clouds, filtered and fed
    back; taps along the chains form the wet signal, which is widened and mixed with the dry one.
    It can record the last four seconds and loop them, forwards through a spectral freeze or
    backwards. The atmosphere macro switches it on by itself and pulls its settings toward a
    fixed atmospheric setting. Audio thread only, apart from the grain count. */
class PadEngine
{
public:
    static constexpr int numClouds = 4;
    static constexpr int ecoGrains = 4;

    explicit PadEngine (juce::AudioProcessorValueTreeState& parameters);

    /** Sizes and clears everything for a sample rate (its rings depend on the rate only, not the
        block size). Preparing again at the same rate reallocates nothing. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** The block, in place. Reads and writes the first two channels (a mono buffer: channel 0). */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Grains per cloud: 4 in the eco mode, else 8. Safe from any thread. */
    void setEcoMode (bool eco) noexcept;

    // State for the tests and benchmarks.
    bool isLooping() const noexcept { return looping; }
    int getRecordedCount() const noexcept { return recordedCount; }
    int getRecorderLength() const noexcept { return recorderLength; }
    float getWetLevel() const noexcept { return wetLevel; }
    float getMix() const noexcept { return mixSmoother.getCurrentValue(); }
    float getBloomGain() const noexcept { return bloomGain; }
    bool isIdle() const noexcept { return idle; }
    const GrainCloud& getCloud (int index) const { return clouds[(size_t) index]; }

    /** The shimmer pitch ratio of an interval choice (the first ratio for "Dual Oct"). */
    static float shimmerRatio (int intervalIndex) noexcept;
    static constexpr int dualOctaveIndex = 5;

private:
    using Value = const std::atomic<float>*;
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** The pad's parameters, each member named after its ID and looked up by it. */
    struct Parameters
    {
        explicit Parameters (juce::AudioProcessorValueTreeState& tree);

        Value padOn, padMix, padShimmer, padDecay, padLowCut, padHighCut, padPreDelay, padModRate, padModDepth, padWidth;
        Value padLoop, padReverse, padShimmerInterval, padDiffusion, padSize, padGrain, padBloom, atmosphereMacro;
    };

    struct SmearAllPass
    {
        std::vector<float> ring;
        int index = 0;

        float process (float x) noexcept;
    };

    static float read (Value v) noexcept { return BlockParameters::get (v); }

    /** The block's targets: the pad's controls before the atmosphere macro pulls them. */
    struct Shape
    {
        float mix = 0.0f, shimmer = 0.0f, decay = 0.0f, diffusion = 0.0f, size = 0.0f, depth = 0.0f;
    };

    /** What every sample of a block reads. */
    struct SampleControls
    {
        int fadeLength = 2048;
        bool forwards = true, dualOctave = false;
        float highCut = 0.0f, lowCut = 0.0f, modRate = 0.0f, preDelay = 1.0f, ratio = 2.0f, width = 0.0f, smearAmount = 0.0f;
    };

    // The steps of process, in order: once per block ...
    Shape readShape() noexcept;
    void updateBloomTimes() noexcept;
    void applyAtmosphere (Shape& shape, float atmosphere, bool padOn) noexcept;
    void setSmootherTargets (const Shape& shape) noexcept;
    void runLoopRecorder (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    SampleControls readSampleControls (int fadeLength) const noexcept;
    void renderSamples (juce::AudioBuffer<float>& buffer, const SampleControls& controls) noexcept;

    // ... once per stretch of samples: the smoothed controls, which do not depend on the sound ...
    void rampControls (const SampleControls& controls, int count) noexcept;
    void glideCutFilters (const SampleControls& controls) noexcept;
    void glideModulation (const SampleControls& controls) noexcept;
    /** The shimmer's pitch through the stretch (with its vibrato), and the clouds' grains planned at it. */
    void planShimmer (const SampleControls& controls, int count) noexcept;

    // ... and per sample (k: the sample in the stretch of ramps, n: in the stretch the chains read ahead)
    void renderSample (float& leftSample, float* rightSample, const SampleControls& controls, int k, int n) noexcept;
    void readPreDelay (float a, float b, float target, float& outLeft, float& outRight) noexcept;
    /** The pitch-shifted grains (silent below the shimmer's floor, though the clouds move on). */
    void shimmerGrains (float shimmerNow, const SampleControls& controls, int k, float& gL, float& gR) const noexcept;
    void feedBack (float chainL, float chainR, float gL, float gR, int k) noexcept;
    void advanceLoop (const SampleControls& controls) noexcept;

    void record (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void startLooping() noexcept;
    void idleBlock (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void moveBloom (float a, float b) noexcept;
    void loopInput (float& a, float& b, int fadeLength, bool forwards) noexcept;

    Parameters p;

    // Loop recorder
    juce::AudioBuffer<float> recorder;
    int recorderLength = 0;
    int recordPosition = 0, recordedCount = 0, loopStart = 0, loopLength = 0;
    double playPosition = 0.0;
    bool looping = false;

    SineTable sine;
    InterpolationTable interpolation;

    DiffusionChains chains;
    std::array<GrainCloud, numClouds> clouds;

    float vibratoPhase = 0.0f, vibratoIncrement = 0.0f;

    std::vector<float> preDelayLeft, preDelayRight;
    int preDelayWrite = 0;
    float preDelaySmoothed = 1.0f;

    float c50 = 0.0f;

    float cachedModRate = -1.0f, rateFactor = 1.0f, smoothedRate = 1.0f, smoothedDepth = 1.0f;
    bool depthStarted = false;
    float depthTarget = 1.0f;

    float highCut = 10000.0f, lowCut = 60.0f, highCutUsed = 10000.0f, lowCutUsed = 60.0f;
    float lowPassPole = 0.0f, highPassCoefficient = 0.0f;
    std::array<float, 2> lowPassState {}, highPassLow {};

    float cachedSize = -1.0f, sizeFactor = 1.0f;

    std::array<float, 2> feedback {};

    std::array<SpectralFreeze, 2> freezes;

    float bloomDetector = 0.0f, bloomGain = 1.0f, c20 = 0.0f, bloomAttack = 1.0f, bloomRelease = 1.0f;

    std::int64_t silenceCounter = 0;
    double sampleRate = 0.0;
    bool idle = false;

    std::array<SmearAllPass, 4> smear;

    /** The smoothed controls of each sample of a stretch. */
    struct Ramps
    {
        template <typename T>
        using Stretch = std::array<T, DiffusionChains::maxSpan>;

        Stretch<float> g {}, sizeFactor {}, shimmer {}, decay {}, mix {}, rate {}, depth {}, lowPassPole {}, highPass {};
        Stretch<float> pitch {}, pitchDown {};
        float minSizeFactor = 1.0f, maxDepth = 1.0f;
    };

    Ramps ramps;
    static_assert (DiffusionChains::maxSpan <= GrainCloud::maxPlan);

    Smoother diffusionSmoother, sizeSmoother, shimmerSmoother, decaySmoother, mixSmoother;

    bool active = false;
    bool dormant = true; // the pad section did not run in the last block
    float wetLevel = 0.0f;
};
