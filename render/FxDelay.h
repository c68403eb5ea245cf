#pragma once

#include "render/FxParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The chain's ping-pong delay: two lines of up to four seconds written crosswise, a time free or
    synced to the tempo that glides over 50 ms, a slight tape wow and flutter while the feedback
    is up, and a feedback path that is low-passed at 6 kHz, saturated and DC-blocked. The dry
    signal passes at full level; the echoes are added. */
class FxDelay
{
public:
    /** Beats of each "delaySync" choice ("Free" uses "delayTime"). */
    static constexpr float beats[] { 0.0f, 1.0f, 2.0f / 3.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 2.0f, 4.0f };

    void prepare (double sampleRate, int maximumBlockSize);

    /** Empties the lines and clears the feedback states; the stage is skipped until the next
        preparation sizes the lines again. */
    void release() noexcept;

    void process (juce::AudioBuffer<float>& buffer, const FxSettings& settings, double bpm) noexcept;

    /** The delay in seconds that the controls ask for. */
    static double timeFor (const FxSettings& settings, double bpm) noexcept;

    int getLength() const noexcept { return length; }
    float getTimeTarget() const noexcept { return timeRamp.getTargetValue(); }
    bool isActive() const noexcept { return active; }

private:
    void clearFeedbackStates() noexcept;

    /** One sample of the wow and flutter; returns the change of the delay (`delay` samples) they
        make, or 0 when not `modulated`. */
    forcedinline float stepWowAndFlutter (float delay, bool modulated, float rate, float wowStep, float flutterStep) noexcept;

    double sampleRate = 44100.0;
    int length = 0;
    std::vector<float> lineA, lineB;
    int writeIndex = 0;
    float lowA = 0.0f, lowB = 0.0f;
    float dcInA = 0.0f, dcOutA = 0.0f, dcInB = 0.0f, dcOutB = 0.0f;
    float dcCoefficient = 0.0f;
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    juce::SmoothedValue<float> timeRamp { 0.0f };
    juce::SmoothedValue<float> mixRamp { 0.0f };
    bool active = false;
};
