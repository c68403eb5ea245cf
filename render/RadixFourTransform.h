#pragma once

#include <complex>
#include <vector>

/** A complex discrete Fourier transform of 4^k points that rounds, for finite input, exactly as
    juce::dsp::FFT's own engine does: the same twiddle table, the same radix-4 butterflies with the
    same operations, and 1 / size on the way back. The butterflies run a level at a time over
    separate real and imaginary parts, so that the compiler runs them in vector lanes, and no lock
    is taken. Its tables are built by the constructor; perform allocates nothing. */
class RadixFourTransform
{
public:
    /** size = 2^order points; order is even, from 2 to 16. */
    explicit RadixFourTransform (int order);

    int getSize() const noexcept { return size; }

    /** The transform of `size` points from input to output (which may be the same array). */
    void perform (const std::complex<float>* input, std::complex<float>* output, bool inverse) noexcept;

private:
    /** One direction's twiddles: per level, e^(+-2 pi i q k stride / size) for q = 1, 2, 3 and
        each butterfly k of a group, side by side. */
    struct Twiddles
    {
        std::vector<float> re1, im1, re2, im2, re3, im3;
    };

    void butterflies (const Twiddles& twiddles, bool inverse) noexcept;

    int size = 0;
    std::vector<int> permutation; // the input point each position starts from
    Twiddles forward, backward;
    std::vector<float> re, im;
};
