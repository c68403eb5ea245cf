#pragma once

/** Pink-noise shaping filter (Paul Kellet's refined form) whose five poles follow the sample
    rate, with the input gains rescaled so that the noise keeps the power of the 44.1 kHz design.
    Feed it white samples in [-1, 1); it returns pink noise of roughly the same loudness at any
    rate. Plain value type: no allocation, no locks. */
class PinkNoiseFilter
{
public:
    /** Computes the coefficients for `sampleRate` (taken as at least 8000) and clears the states. */
    void prepare (double sampleRate) noexcept;

    /** One step: the pink output for one white input sample. */
    float process (float white) noexcept
    {
        for (int i = 0; i < numPoles; ++i)
            b[i] = k[i] * b[i] + g[i] * white;

        b[5] = -0.7616f * b[5] - 0.016898f * scale * white;

        const float pink = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * scale * white) * 0.11f;
        b[6] = 0.115926f * scale * white;
        return pink;
    }

    void reset() noexcept;

    static constexpr int numPoles = 5;

    // Exposed for the tests.
    float getPole (int index) const noexcept { return k[index]; }
    float getInputGain (int index) const noexcept { return g[index]; }
    float getScale() const noexcept { return scale; }

private:
    float k[numPoles] {};
    float g[numPoles] {};
    float scale = 1.0f;
    float b[7] {};
};
