#pragma once

#include "render/RadixFourTransform.h"

#include <array>
#include <complex>
#include <memory>

/** A 2048-point phase vocoder with a hop of 512 that can fade into a captured spectrum and hold
    it: while frozen, each bin keeps the magnitude and phase advance it had when the crossfade
    passed 0.95. One sample in, one out; the output lags the input by 2048 samples. */
class SpectralFreeze
{
public:
    static constexpr int order = 11;
    static constexpr int frameSize = 1 << order;      // 2048
    static constexpr int numBins = frameSize / 2 + 1; // 1025
    static constexpr int hopSize = frameSize / 4;     // 512
    static constexpr int ringSize = 2 * frameSize;    // 4096
    static constexpr int halfSize = frameSize / 2;    // the complex transform's size

    SpectralFreeze();

    /** Creates the transform once and resets. */
    void prepare();

    /** Zeroes the rings and bin states; no crossfade. */
    void reset() noexcept;

    float process (float x, bool freeze) noexcept;

    float getCrossfade() const noexcept { return crossfade; }

private:
    void processFrame (bool freeze) noexcept;

    /** The frame in `work` to its bins 0 .. frameSize / 2, interleaved real and imaginary parts,
        through a complex transform of half the frame's size. */
    void forwardTransform() noexcept;
    /** The bins in `work` back to a frame, scaled by 1 / frameSize. */
    void inverseTransform() noexcept;
    /** Every bin's phase advance, crossfade toward the frozen bins and accumulated phase, from
        `binPhase` and `binMagnitude` (which then holds the magnitude to resynthesise). */
    void advanceBins (bool capture, float crossfadeNow) noexcept;

    // The complex transform of halfSize, and e^(-2 pi i k / frameSize) for k = 0 .. halfSize.
    std::unique_ptr<RadixFourTransform> fft;
    std::array<std::complex<float>, halfSize + 1> twiddles {};
    std::array<std::complex<float>, halfSize> half {};
    std::array<float, ringSize> inputRing {};
    int writeIndex = 0;
    int hopCounter = 0;
    std::array<float, frameSize> window {};
    std::array<float, ringSize> work {};
    std::array<float, numBins> previousPhase {}, phaseAccumulator {}, frozenMagnitude {}, frozenAdvance {};
    // Each bin's advance at its centre frequency over a hop, and the frame's phases and magnitudes.
    std::array<float, numBins> expectedAdvance {}, binPhase {}, binMagnitude {};
    float crossfade = 0.0f;
    std::array<float, ringSize> outputRing {};
    int readIndex = 0;
};
