#pragma once

#include "render/FxParameters.h"
#include "render/HalfBandOversampler.h"
#include "sampler/VoiceBiquad.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** The chain's saturation: a 1 kHz pre-emphasis, an asymmetric tanh shaper at four times the
    rate, an 80 Hz body resonance, a drive-dependent tone low-pass, the matching de-emphasis and
    a ramped dry/wet mix. The signal always leaves it `getLatency()` samples late, whether it
    shapes or is bypassed, so the chain's latency never changes. Buffers are sized in prepare;
    process never allocates. */
class FxSaturation
{
public:
    FxSaturation();

    /** Sizes the oversampler and the dry buffer for blocks of up to `maximumBlockSize`. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Clears the oversampler and every filter state (not the latency rings). */
    void reset() noexcept;

    /** The whole samples of delay the stage adds: the oversampler's latency, rounded. */
    int getLatency() const noexcept { return latency; }

    /** Processes the first one or two channels of `buffer` (at most the prepared block size). */
    void process (juce::AudioBuffer<float>& buffer, const FxSettings& settings) noexcept;

    /** The shaper for drive d, one oversampled sample. */
    static float shape (float x, float drive, float gain, float normPositive, float normNegative) noexcept;

    /** shape over `n` oversampled samples in place, vectorised; every sample comes out as shape
        gives it. */
    static void shapeBlock (float* data, size_t n, float drive, float gain, float normPositive, float normNegative) noexcept;

    const VoiceBiquad& getEmphasis() const noexcept { return emphasis[0]; }
    const VoiceBiquad& getDeEmphasis() const noexcept { return deEmphasis[0]; }
    float getSmoothedDrive() const noexcept { return smoothedDrive; }

private:
    // The steps of process, in order.
    float followDrive (float target, int numSamples) noexcept;
    void shapeOversampled (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float drive) noexcept;
    void addBodyAndTone (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float drive) noexcept;
    void mixWithDry (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    void delayThroughRings (juce::AudioBuffer<float>& buffer, bool keepDry) noexcept;
    void updateCoefficients (float drive) noexcept;

    HalfBandOversampler oversampler;
    double sampleRate = 44100.0;
    int latency = 0;
    std::vector<float> ring[2];
    int ringIndex = 0;
    VoiceBiquad emphasis[2], deEmphasis[2];
    float coefficientDrive = -1.0f;
    float smoothedDrive = -1.0f;
    bool shaping = false; // whether the last block went through the shaper
    float bodyBand[2] {}, bodyLow[2] {}, tone[2] {};
    juce::AudioBuffer<float> dry;
    juce::SmoothedValue<float> mixRamp { 1.0f };
};
