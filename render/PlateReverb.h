#pragma once

#include "render/FxParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** The chain's plate reverb: a 15 ms predelay, eight early reflections, four input diffusers and
    a two-half tank whose all-pass coefficients are modulated slowly, read by fourteen output
    taps. Line lengths are designed at 29761 Hz and scaled to the sample rate. */
class PlateReverb
{
public:
    static constexpr double designRate = 29761.0;

    void prepare (double sampleRate, int maximumBlockSize);

    /** Zeroes every line, the damping states and the LFO phases; keeps the write positions,
        the coefficients and the mix. */
    void reset() noexcept;

    void process (juce::AudioBuffer<float>& buffer, const FxSettings& settings) noexcept;

    /** A design length scaled to `sampleRate`: the nearest integer (halves away from zero), at least 1. */
    static int scaledLength (int designLength, double sampleRate) noexcept;

    bool isActive() const noexcept { return active; }
    int getLineLength (int index) const noexcept { return lines[(size_t) index].length; }

    /** For the tests: runs chunks of at most `samples` (1 is sample by sample). */
    void limitChunks (int samples) noexcept { chunkLimit = std::clamp (samples, 1, chunkLimit); }

    enum LineIndex
    {
        diffuser1,
        diffuser2,
        diffuser3,
        diffuser4,
        tankAllpassA,
        tankDelayA,
        tankAllpassB,
        tankDelayB,
        predelayLine,
        earlyLine,
        numLines
    };

private:
    struct Line
    {
        std::vector<float> data;
        int length = 1;
        int index = 0;

        float& at (int offsetBack) noexcept
        {
            int i = index - offsetBack;
            return data[(size_t) (i < 0 ? i + length : i)];
        }

        void advance() noexcept
        {
            if (++index == length)
                index = 0;
        }
    };

    struct Tap
    {
        int line;
        int offset;
        float sign;
    };

    /** What one block computes once: the decay and damping coefficients of its size and damping,
        and the LFOs' values at the block's start with their steps per sample. */
    struct BlockState
    {
        float lowDecay, highDecay, dampCoefficient;
        float modA, modB, wobble, modAStep, modBStep, wobbleStep;
    };

    // The steps of process: once per block, then per chunk of at most chunkLimit samples.
    BlockState beginBlock (const FxSettings& settings, int numSamples) noexcept;
    void processChunk (float* left, float* right, int numSamples, BlockState& block) noexcept;
    float predelayed (float x, const BlockState& block) noexcept;
    static void addTap (float* sum, int numSamples, const Line& line, int first, float gain) noexcept;
    static void diffuse (Line& line, float coefficient, float* samples, int numSamples) noexcept;
    static float damp (float x, float* state, float coefficient) noexcept;
    void runTank (float diffused, const BlockState& block) noexcept;

    static constexpr int maxChunk = 64;
    int chunkLimit = maxChunk;
    double sampleRate = 44100.0;
    std::array<Line, numLines> lines;
    std::array<Tap, 7> tapsLeft {}, tapsRight {};
    std::array<int, 8> earlyTaps {};
    float lowCoefficient = 0.0f; // the tank's 1 kHz low-pass at the prepared rate
    int predelay = 1;            // 15 ms at the prepared rate, at least one sample
    float damping[2][2] {};      // two cascaded low-passes per tank delay (A, B)
    float low[2] {};             // the 1 kHz low-pass per tank delay
    float lfoA = 0.0f, lfoB = 0.0f;
    juce::SmoothedValue<float> mixRamp { 0.0f };
    bool active = false;
};
