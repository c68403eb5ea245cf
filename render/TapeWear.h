#pragma once

#include "render/RandomDraws.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The wear of the lo-fi stage, one sample at a time: slow wow, flutter and random drift of the
    playback speed (a read about 256 samples behind, more above 48 kHz), a lowered sample rate and resolution with
    an error-feedback quantiser, soft saturation and a mono low end, crossfaded in and out over
    about 30 ms. Draws its drift from the caller's generator. No allocation after prepare. */
class TapeWear
{
public:
    static constexpr int lineLength = 8192;

    void prepare (double sampleRate);

    /** The block's values for amount A (0..1). When the wear starts afresh (its crossfade at
        rest and A on), its filters and held samples start from `firstLeft` and `firstRight`. */
    void startBlock (float amount, bool hasSamples, float firstLeft, float firstRight) noexcept;

    /** One sample of both channels in place; `stereo` false skips the mono low end. */
    void process (float& left, float& right, bool stereo, RandomDraws& random) noexcept;

    /** The same, drawing from the generator itself. */
    void process (float& left, float& right, bool stereo, juce::Random& random) noexcept
    {
        RandomDraws draws (random);
        process (left, right, stereo, draws);
    }

    float getOnState() const noexcept { return on; }

    /** The read delay of the last sample, in samples, after the line's limits of 1 and lineLength - 1. */
    float getReadDelay() const noexcept { return readDelay; }

private:
    struct Channel
    {
        float antiAlias[3] {};
        float held = 0.0f, error = 0.0f;
        std::vector<float> line;
    };

    /** One sample of the wow, the flutter and the drift; returns the read delay they ask for,
        in samples, before its limits. */
    forcedinline float stepWander (RandomDraws& random) noexcept;

    /** One sample of the sample-and-hold at the worn rate: on its tick the held values become
        the reads, quantised with error feedback. */
    forcedinline void holdSamples (float vLeft, float vRight) noexcept;

    float rate = 44100.0f;
    float lagSamples = 256.0f; // how far the read trails the write before wow, flutter and drift
    float onCoefficient = 0.0f;
    float wowStep = 0.0f, flutterStep = 0.0f, driftChance = 0.0f; // per sample, from the rate

    // Block values
    float amount = 0.0f, heldStep = 1.0f, levels = 65536.0f, drive = 1.0f;
    float antiAliasCoefficient = 1.0f, sideCoefficient = 0.0f;

    float on = 0.0f;
    int writeIndex = 0;
    float wowPhase = 0.0f, flutterPhase = 0.0f, driftTarget = 0.0f, drift = 0.0f;
    float ratePhase = 0.0f, sideLow = 0.0f;
    float readDelay = 0.0f;
    Channel channels[2];
};
