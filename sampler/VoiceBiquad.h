#pragma once

/** A biquad in direct form I with single-precision coefficients (already divided by a0) and
    state, remembering the sample rate its coefficients were designed for. Used by the voices'
    colour shelves, the dispersion peak, the damper thump's low shelf and the render path's biquads
    (colour and nostalgia stages, saturation emphasis). */
class VoiceBiquad
{
public:
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    double designRate = 44100.0;

    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** Filters `n` samples in place as `process` would one by one; a pass-through filter, whose
        output is its input, leaves them as they are and only follows them with its state. */
    void processBlock (float* data, int n) noexcept;

    /** The same for two filters over two buffers (a stereo pair): the two recursions interleave,
        which roughly halves their cost when both filter. */
    static void processPair (VoiceBiquad& first, float* firstData, VoiceBiquad& second, float* secondData, int n) noexcept;

    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
    void makePassThrough() noexcept;
    bool isPassThrough() const noexcept { return b0 == 1.0f && b1 == 0.0f && b2 == 0.0f && a1 == 0.0f && a2 == 0.0f; }

    /** Cookbook high shelf with a slope of 0.5: gain in dB, corner in Hz, at designRate. */
    void setHighShelf (double gainDb, double frequency) noexcept;

    /** Cookbook low shelf with a slope of 0.5. */
    void setLowShelf (double gainDb, double frequency) noexcept;

    /** Cookbook peaking filter. */
    void setPeak (double gainDb, double frequency, double q) noexcept;

    /** Any design: the six coefficients, divided here by a0. */
    void setNormalised (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;

private:
    void followPassThrough (const float* data, int n) noexcept;
    void setShelf (double gainDb, double frequency, double side) noexcept;
};
