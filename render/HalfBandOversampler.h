#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

/** Four times oversampling of one or two channels through two half-band polyphase all-pass
    stages, sample for sample what the framework's juce::dsp::Oversampling gives with
    filterHalfBandPolyphaseIIR, the maximum quality and fractional latency: the same designs and the
    same arithmetic, with both channels' all-pass states held in registers across a block instead
    of memory. Buffers are sized in prepare; the block calls never allocate. */
class HalfBandOversampler
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int numStages = 2; // two doublings
    static constexpr int factor = 4;
    static constexpr int maxSections = 8; // all-pass sections per stage and direction

    /** Designs both stages (as the framework does for four times at the maximum quality). */
    HalfBandOversampler();

    /** Sizes the buffers for blocks of up to `maximumBlockSize` and clears every state. */
    void prepare (int maximumBlockSize);

    /** Clears the all-pass states and the buffers. */
    void reset() noexcept;

    /** The framework's latency of the design, in samples at the base rate (fractional). */
    float getLatencyInSamples() const noexcept { return latency; }

    /** Upsamples `numSamples` (at most the prepared size) of `numChannels` (1 or 2) channels; the
        result, four times as long, is at channel(c) until the next call. */
    void processUp (const float* const* input, int numChannels, int numSamples) noexcept;

    /** Downsamples the (processed) result of processUp back into `output`. */
    void processDown (float* const* output, int numChannels, int numSamples) noexcept;

    float* channel (int c) noexcept { return stages[numStages - 1].buffer[(size_t) c].data(); }

private:
    struct Direction
    {
        std::array<float, maxSections> coefficients {};
        int sections = 0; // the direct path takes the first sections - sections / 2
        std::array<std::array<float, maxSections>, maxChannels> states {};
    };

    struct Stage
    {
        Direction up, down;
        std::array<float, maxChannels> delayDown {};
        std::array<std::vector<float>, maxChannels> buffer;
    };

    static void design (Direction& direction, float transitionWidth, float stopbandDb);
    static void upStage (Direction& d, const float* const* input, Stage& stage, int numChannels, int numSamples) noexcept;
    static void downStage (Direction& d, Stage& stage, float* const* output, int numChannels, int numSamples) noexcept;

    std::array<Stage, numStages> stages;
    float latency = 0.0f;
};
