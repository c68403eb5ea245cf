#pragma once

#include "render/RandomDraws.h"

#include <juce_core/juce_core.h>

#include <array>

/** A record's surface noise for the lo-fi stage: a click once per turn of the record, random
    crackles that come in bursts and a fine dust of ticks, all rendered by a bank of twelve
    damped two-pole resonators ("pings"), low-passed and panned, over a slow 10 Hz rumble.
    Every random number comes from the caller's generator, in a fixed order. Audio thread only
    after prepare; no allocation. */
class RecordCrackle
{
public:
    static constexpr int numSlots = 12;
    static constexpr float turnsPerSecond = 0.5556f; // 33 1/3 turns per minute

    /** Sets the rate and clears every state; draws the click's position and frequency. */
    void prepare (double sampleRate, juce::Random& random) noexcept;

    /** The block's values for amount `amount` and squared hiss level `hiss`. */
    void startBlock (float amount, float hiss) noexcept;

    /** Cancels a pending click. */
    void cancelClick() noexcept { clickCountdown = -1; }

    /** Cuts every sounding ping. */
    void silence() noexcept;

    /** One sample of the record's turn: advances it and fires the once-per-turn click when due. */
    void turn (RandomDraws& random) noexcept;

    /** One sample of crackle, dust, the ping bank and the rumble, added to `left` (and `right`
        when given), scaled by `followGain`. */
    void addNoise (RandomDraws& random, float followGain, float& left, float* right) noexcept;

    /** Starts a ping in the first free slot; a ping that finds no free slot is dropped. */
    void triggerPing (float frequency, float q, float decayMs, float gain, RandomDraws& random) noexcept;

    /** The same, drawing from the generator itself. */
    void triggerPing (float frequency, float q, float decayMs, float gain, juce::Random& random) noexcept
    {
        RandomDraws draws (random);
        triggerPing (frequency, q, decayMs, gain, draws);
    }

    /** How many clicks, crackles and dust ticks have been started since preparation (some may
        have been dropped by a full bank). */
    struct Counts
    {
        int clicks = 0, crackles = 0, dust = 0;
    };
    const Counts& getCounts() const noexcept { return counts; }

    float getRevolutionPhase() const noexcept { return revolution; }
    int getClickCountdown() const noexcept { return clickCountdown; }
    int countActiveSlots() const noexcept;

private:
    /** A crackle (a click, a pop or a tick, by a draw) on a free ring, and the burst it feeds. */
    void startCrackle (RandomDraws& random) noexcept;

    /** A speck of dust, finer or coarser by a draw, on a free ring. */
    void startDust (RandomDraws& random) noexcept;

    struct Slot
    {
        bool active = false;
        float y1 = 0.0f, y2 = 0.0f, b = 0.0f, a = 0.0f;
        float envelope = 0.0f, decay = 0.0f, excitation = 0.0f;
        float smoothed = 0.0f, smoothing = 1.0f;
        float leftGain = 0.707f, rightGain = 0.707f;
    };

    double sampleRate = 44100.0;
    float rate = 44100.0f;

    // Per-block values
    float amount = 0.0f, clickLevel = 0.0f, crackleLevel = 0.0f, crackleRate = 0.0f, dustRate = 0.0f;
    float crackleCoefficient = 0.0f;
    bool turning = false;

    float revolution = 0.0f, clickPosition = 0.0f, clickFrequency = 600.0f;
    int clickCountdown = -1;
    float burst = 0.0f, burstDecay = 1.0f;
    float crackleLeft = 0.0f, crackleRight = 0.0f;
    float rumbleCoefficient = 0.0f, rumbleFirst = 0.0f, rumbleSecond = 0.0f, rumbleY1 = 0.0f, rumbleY2 = 0.0f;
    float rumbleA1 = 0.0f, rumbleA2 = 0.0f, rumbleGain = 0.0f;
    std::array<Slot, numSlots> slots {};
    Counts counts;
};
