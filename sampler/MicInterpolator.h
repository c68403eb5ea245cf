#pragma once

/** The voice's microphone read: four-tap Catmull-Rom interpolation over a chunk of output
    samples, each added to a pair of sums under its own gain. The voice computes the frames and
    fractions of a chunk once and runs them over every microphone it hears. */
class MicInterpolator
{
public:
    /** The four Catmull-Rom weights of each sample of a chunk. */
    struct Weights
    {
        const float* w0;
        const float* w1;
        const float* w2;
        const float* w3;
    };

    /** Steps `n` positions from `position` by `increment` as `position += increment` sample by
        sample would, writing each one's whole frame and its fraction (as single precision), and
        leaves `position` after the last. Within one binade of doubles every such sum adds the
        same rounded step, so position k is position + k x step exactly and the chunk is computed
        without the sums' chain; where that cannot be shown (a position below 1, a tie in the
        rounding, the chunk crossing a power of two) it returns false and changes nothing. */
    static bool stepPositionsExactly (double& position, double increment, int n, int* frame, float* fraction) noexcept;

    /** The weights of each sample from its fractional position between frames. */
    static void computeWeights (const float* fraction, int n, float* w0, float* w1, float* w2, float* w3) noexcept;

    /** Fills `gains` with a microphone's gain ramp over the block at the chunk's samples. */
    static void fillGains (float* gains, int n, float current, float step, float level, int chunkStart) noexcept;

    /** Adds one microphone's interpolated chunk to the sums, reading contiguous frames: `l` and `r`
        point at the frame before the chunk's first position. A mono microphone adds its one
        channel to both sums. Null `gains` are all 1 (the products by 1 left out). */
    static void accumulateDirect (const float* l, const float* r, const int* frame, int n, const Weights& w,
                                  const float* gains, bool stereo, float* sumL, float* sumR) noexcept;

    /** Mixes `count` (at least one) sources frame by frame under constant gains:
        out[j] = gains[0] sources[0][j] + gains[1] sources[1][j] + ... */
    static void mixSources (const float* const* sources, const float* gains, int count, int frames, float* out) noexcept;

    /** The same for the left and, when `stereo`, the right channels of up to three sources in one
        pass over their frames, with the sums taken in the same order as mixSources takes them. */
    static void mixSourcePairs (const float* const* left, const float* const* right, const float* gains, int count, int frames,
                                bool stereo, float* outL, float* outR) noexcept;

    /** The same over a stream's rings where the chunk's frames wrap around their end. */
    static void accumulateRing (const float* l, const float* r, int offset, const int* frame, int n, const Weights& w,
                                const float* gains, bool stereo, float* sumL, float* sumR) noexcept;
};
