/*
 * Turns random events into decaying resonances, one sample at a time, from state that carries over
 * between blocks. The rate must be set first, since the block values derive from it, and those
 * values must be set before the per-sample calls. Clicks, crackles and dust all end in
 * triggerPing, which loads a slot that addNoise then rings, mixes and frees. An event consumes
 * extra draws, so it shifts every later number in the shared random sequence.
 */
#include "render/RecordCrackle.h"

#include <cmath>
#include <numbers>

namespace
{
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr float pi = std::numbers::pi_v<float>;

    float signedDraw (RandomDraws& random) noexcept { return 2.0f * random.nextFloat() - 1.0f; }
    bool bit30 (RandomDraws& random) noexcept { return (random.nextInt() & (1 << 30)) != 0; }
}

void RecordCrackle::prepare (double newSampleRate, juce::Random& random) noexcept
{
    sampleRate = newSampleRate;
    rate = (float) sampleRate;
    // The 8 kHz floor keeps the filter and decay coefficients below finite at a zero or very low
    // rate.
    const float rate8 = (float) std::max (sampleRate, 8000.0);

    revolution = 0.0f;
    clickPosition = random.nextFloat();
    clickFrequency = 600.0f + 900.0f * random.nextFloat();
    clickCountdown = -1;
    burst = 0.0f;
    burstDecay = std::exp (-1.0f / (0.2f * rate8));
    crackleLeft = crackleRight = 0.0f;

    rumbleCoefficient = 1.0f - std::exp (-twoPi * 30.0f / rate8);
    const float omega = twoPi * 10.0f / rate8;
    // Pole radius for a 5 Hz bandwidth, so the 10 Hz rumble resonance has a Q of about 2.
    const float rho = std::exp (-5.0f * pi / rate8);
    rumbleA1 = 2.0f * rho * std::cos (omega);
    rumbleA2 = -rho * rho;
    rumbleGain = 2.0f * (1.0f - rho) * std::sin (omega);
    rumbleFirst = rumbleSecond = rumbleY1 = rumbleY2 = 0.0f;

    for (auto& slot : slots)
        slot = Slot {};

    counts = {};
}

void RecordCrackle::startBlock (float newAmount, float hiss) noexcept
{
    amount = newAmount;
    // Runs from 0.00675 at amount 0.45, where turn begins to schedule clicks, to 0.0225 at amount
    // 1.
    clickLevel = ((amount - 0.45f) / 0.55f * 0.7f + 0.3f) * 0.05f * 0.45f;
    crackleLevel = std::max (0.18f, hiss);
    crackleRate = 0.06f + 0.49f * amount;
    dustRate = 280.0f * amount;
    // The cutoff falls from 10 kHz at amount 0 to 2.5 kHz at amount 1, so a stronger effect sounds
    // duller.
    crackleCoefficient = 1.0f - std::exp (-twoPi * (10000.0f - 7500.0f * amount) / rate);
    turning = hiss >= 0.001f || amount >= 0.001f;
}

// Clears only the flags, as triggerPing rewrites a slot's other fields. The low-pass state stays,
// so the output fades instead of stopping dead.
void RecordCrackle::silence() noexcept
{
    for (auto& slot : slots)
        slot.active = false;
}

int RecordCrackle::countActiveSlots() const noexcept
{
    int count = 0;

    for (const auto& slot : slots)
        count += slot.active ? 1 : 0;

    return count;
}

void RecordCrackle::turn (RandomDraws& random) noexcept
{
    if (turning)
    {
        revolution += turnsPerSecond / rate;

        if (revolution >= 1.0f)
        {
            revolution -= 1.0f;

            // One click per turn at the same point of it, give or take 4 ms.
            if (amount >= 0.45f)
            {
                const float period = rate / turnsPerSecond;
                // At 44.1 kHz a turn lasts about 79,374 samples; a position of 0.5 gives a
                // countdown near 39,687, shifted by up to 176.
                clickCountdown = (int) std::max (1.0f, clickPosition * period + rate * 0.004f * signedDraw (random));
            }
        }
    }

    if (clickCountdown >= 0)
    {
        // A countdown of n fires n calls after it was set and is left at -1, the idle value.
        if (clickCountdown-- == 0)
        {
            // Drawn in separate statements because C++ leaves the evaluation order of function
            // arguments unspecified.
            const float s1 = signedDraw (random);
            const float s2 = signedDraw (random);
            const float r3 = random.nextFloat();
            ++counts.clicks;
            triggerPing (clickFrequency * (1.0f + 0.05f * s2), 6.0f, 2.0f + r3,
                         (1.0f + 0.15f * s1) * clickLevel * crackleLevel, random);
        }
    }
}

void RecordCrackle::startCrackle (RandomDraws& random) noexcept
{
    const float kind = random.nextFloat();
    const float u = random.nextFloat();
    const float rq = random.nextFloat();
    const float rd = random.nextFloat();
    const float ra = random.nextFloat();
    float frequency, q, decay, level;

    if (kind < 0.6f)
    {
        frequency = 300.0f * std::pow (6.667f, u);
        q = 4.0f + 6.0f * rq;
        decay = 2.0f + 2.0f * rd;
        level = 0.05f;
    }
    else if (kind < 0.9f)
    {
        frequency = 3000.0f * std::pow (2.0f, u);
        q = 5.0f + 5.0f * rq;
        decay = 1.0f + 1.5f * rd;
        level = 0.032f;
    }
    else
    {
        frequency = 8000.0f + 2000.0f * u;
        q = 6.0f + 6.0f * rq;
        decay = 0.3f + 1.7f * rd;
        level = 0.022f;
    }

    // The reciprocal makes most crackles quiet and a few loud: a draw of 0.5 gives 1.9, and draws
    // below about 0.079 reach the cap of 8.
    const float gain = std::min (0.16f, std::min (8.0f, 1.0f / (0.95f * ra + 0.05f)) * level * 0.45f * crackleLevel);
    triggerPing (frequency, q, decay, gain, random);
    ++counts.crackles;
    // Each crackle raises the chance of more, by 7.3 per second fading over 0.2 s; the cap stops
    // this feedback from running away.
    burst = std::min (12.0f, burst + 7.3f);
}

void RecordCrackle::startDust (RandomDraws& random) noexcept
{
    const float kind = random.nextFloat();
    const float e = random.nextFloat();
    const float f = random.nextFloat();
    const float ra1 = random.nextFloat();
    const float ra2 = random.nextFloat();
    const float rq = random.nextFloat();
    const bool fine = kind < 0.7f;
    const float frequency = fine ? 2000.0f * std::pow (2.0f, 2.0f * e) : 800.0f * std::pow (3.0f, e);
    const float decay = fine ? 0.1f + 0.2f * f : 0.3f + 0.7f * f;
    // The product of two draws leans towards small values, so loud specks are rare.
    triggerPing (frequency, 4.0f + 4.0f * rq, decay, (0.3f + 1.7f * ra1 * ra2) * 0.012f * crackleLevel, random);
    ++counts.dust;
}

void RecordCrackle::addNoise (RandomDraws& random, float followGain, float& left, float* right) noexcept
{
    burst *= burstDecay;

    // Events per second divided by the rate gives the chance per sample. The draw is consumed
    // whether or not a crackle starts.
    if ((burst + crackleRate) / rate > random.nextFloat())
        startCrackle (random);

    if (dustRate / rate > random.nextFloat())
        startDust (random);

    float sumLeft = 0.0f, sumRight = 0.0f;

    for (auto& slot : slots)
    {
        if (! slot.active)
            continue;

        // The excitation is a one-sample impulse, cleared below; a ping started above already
        // sounds in this sample.
        const float y = slot.b * slot.y1 + slot.a * slot.y2 + slot.excitation;
        slot.y2 = slot.y1;
        slot.y1 = y;
        slot.excitation = 0.0f;
        slot.smoothed += (y * slot.envelope - slot.smoothed) * slot.smoothing;
        slot.envelope *= slot.decay;
        sumLeft += slot.smoothed * slot.leftGain;
        sumRight += slot.smoothed * slot.rightGain;

        if (slot.envelope < 0.001f)
            slot.active = false;
    }

    crackleLeft += (sumLeft - crackleLeft) * crackleCoefficient;
    crackleRight += (sumRight - crackleRight) * crackleCoefficient;

    const float white = signedDraw (random);
    rumbleFirst += (white - rumbleFirst) * rumbleCoefficient;
    rumbleSecond += (rumbleFirst - rumbleSecond) * rumbleCoefficient;
    const float y = rumbleA1 * rumbleY1 + rumbleA2 * rumbleY2 + rumbleGain * rumbleSecond;
    rumbleY2 = rumbleY1;
    rumbleY1 = y;
    const float rumble = (y + rumbleSecond) * 0.035f * amount;

    left += (crackleLeft + rumble) * followGain;

    if (right != nullptr)
        *right += (crackleRight + rumble) * followGain;
}

void RecordCrackle::triggerPing (float frequency, float q, float decayMs, float gain, RandomDraws& random) noexcept
{
    Slot* slot = nullptr;

    for (auto& s : slots)
    {
        if (! s.active)
        {
            slot = &s;
            break;
        }
    }

    // Returns before any draw, so a dropped ping consumes no random numbers here.
    if (slot == nullptr)
        return;

    const float rho = std::exp (-pi * frequency / (q * rate));
    const float omega = twoPi * frequency / rate;
    // Since exp(-6.9) is about 0.001, the envelope reaches addNoise's cut-off after roughly
    // decayMs: 2 ms at 44.1 kHz is 88 samples.
    slot->decay = std::exp (-6.9f / (decayMs * rate * 0.001f));
    slot->envelope = 1.0f;
    slot->y1 = slot->y2 = 0.0f;
    slot->b = 2.0f * rho * std::cos (omega);
    slot->a = -rho * rho;
    // The resonator's impulse response carries a factor 1 / sin (omega); this scaling cancels it,
    // so the level follows gain at any frequency. The coin toss picks the polarity.
    slot->excitation = bit30 (random) ? gain * std::sin (omega) : -gain * std::sin (omega);
    slot->smoothing = 1.0f - std::exp (-twoPi * (0.1f + 0.4f * random.nextFloat()) * 0.5f);
    slot->smoothed = 0.0f;

    // The far side gets 0.316, about 10 dB less.
    if (bit30 (random))
    {
        slot->leftGain = 1.0f;
        slot->rightGain = 0.316f;
    }
    else
    {
        slot->leftGain = 0.316f;
        slot->rightGain = 1.0f;
    }

    slot->active = true;
}
