#include "render/TapeWear.h"

#include "render/FastMath.h"
#include "render/VectorLanes.h"

#include <cmath>
#include <numbers>

namespace
{
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr int mask = TapeWear::lineLength - 1;
    constexpr float active = 0.001f;
    constexpr float lag = 256.0f;          // samples the worn signal lags the dry one, up to 48 kHz
    constexpr float lagRate = 48000.0f;    // above it the lag grows with the rate, as the swings do
    constexpr float reducedRate = 6000.0f; // the held rate at full amount
    constexpr float wowHz = 0.5556f;       // one turn of a record at 33 1/3 turns per minute
    constexpr float flutterHz = 9.0f;
}

void TapeWear::prepare (double sampleRate)
{
    rate = (float) sampleRate;
    lagSamples = lag * std::max (1.0f, rate / lagRate);
    onCoefficient = 1.0f - std::exp (-1.0f / (0.03f * (float) std::max (sampleRate, 8000.0)));
    wowStep = wowHz / rate;
    flutterStep = flutterHz / rate;
    driftChance = 1.0f / (0.1f * rate);

    for (auto& c : channels)
    {
        c.antiAlias[0] = c.antiAlias[1] = c.antiAlias[2] = 0.0f;
        c.held = c.error = 0.0f;
        c.line.assign ((size_t) lineLength, 0.0f);
    }

    on = 0.0f;
    writeIndex = 0;
    wowPhase = flutterPhase = driftTarget = drift = 0.0f;
    ratePhase = sideLow = 0.0f;
}

void TapeWear::startBlock (float newAmount, bool hasSamples, float firstLeft, float firstRight) noexcept
{
    amount = newAmount;

    // Starting afresh from the block's first samples, the wear fades in without a jump.
    if (amount >= active && on < active && hasSamples)
    {
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[c];
            ch.antiAlias[0] = ch.antiAlias[1] = ch.antiAlias[2] = ch.held = c == 0 ? firstLeft : firstRight;
            ch.error = 0.0f;
        }
    }

    const float heldRate = rate + (reducedRate - rate) * amount;
    heldStep = heldRate / rate;
    levels = std::pow (2.0f, 16.0f - 8.0f * amount);
    drive = std::pow (10.0f, 4.0f * amount / 20.0f);
    antiAliasCoefficient = 1.0f - std::exp (-twoPi * 0.45f * heldRate / rate);
    sideCoefficient = 1.0f - std::exp (-twoPi * (10.0f + 290.0f * amount * amount) / rate);
}

float TapeWear::stepWander (RandomDraws& random) noexcept
{
    const float wow = 0.002f * std::sin (twoPi * wowPhase);
    const float flutter = std::sin (twoPi * flutterPhase);
    wowPhase += wowStep;
    flutterPhase += flutterStep;

    if (wowPhase >= 1.0f)
        wowPhase -= 1.0f;

    if (flutterPhase >= 1.0f)
        flutterPhase -= 1.0f;

    // About ten times a second the drift takes a new random target.
    if (driftChance > random.nextFloat())
        driftTarget = (random.nextFloat() - 0.5f) * 0.001f * rate * amount;

    drift += (driftTarget - drift) * 1.0e-4f;
    return flutter * 0.0005f * rate * amount + wow * rate * amount + drift + lagSamples;
}

void TapeWear::holdSamples (float vLeft, float vRight) noexcept
{
    ratePhase += heldStep;

    if (ratePhase >= 1.0f)
    {
        ratePhase -= 1.0f;

        const auto quantise = [this] (Channel& c, float v) {
            const float u = v - 0.4f * c.error;
            const float q = FastMath::round (levels * u) / levels;
            c.error = q - u;
            c.held = q;
        };

        quantise (channels[0], vLeft);
        quantise (channels[1], vRight);
    }
}

void TapeWear::process (float& left, float& right, bool stereo, RandomDraws& random) noexcept
{
    on += ((amount >= active ? 1.0f : 0.0f) - on) * onCoefficient;
    auto& cl = channels[0];
    auto& cr = channels[1];

    if (amount < active && on <= 1.0e-4f)
    {
        // Faded out: keep the line filled for a later start.
        on = 0.0f;
        cl.line[(size_t) writeIndex] = left;
        cr.line[(size_t) writeIndex] = right;
        writeIndex = (writeIndex + 1) & mask;
        return;
    }

    const auto antiAlias = [this] (Channel& c, float x) {
        c.antiAlias[0] += (x - c.antiAlias[0]) * antiAliasCoefficient;
        c.antiAlias[1] += (c.antiAlias[0] - c.antiAlias[1]) * antiAliasCoefficient;
        c.antiAlias[2] += (c.antiAlias[1] - c.antiAlias[2]) * antiAliasCoefficient;
        return c.antiAlias[2];
    };

    const float aLeft = antiAlias (cl, left);
    const float aRight = antiAlias (cr, right);

    const float wander = stepWander (random);

    cl.line[(size_t) writeIndex] = aLeft;
    cr.line[(size_t) writeIndex] = aRight;

    readDelay = juce::jlimit (1.0f, (float) (lineLength - 1), wander);
    float p = (float) writeIndex - readDelay;

    if (p < 0.0f)
        p += (float) lineLength;

    // A read a hair behind the write rounds up to the line's length itself: that is position 0.
    const int whole = (int) p & mask;
    const float f = p - (float) whole;
    const int next = (whole + 1) & mask;
    const float vLeft = cl.line[(size_t) whole] * (1.0f - f) + cl.line[(size_t) next] * f;
    const float vRight = cr.line[(size_t) whole] * (1.0f - f) + cr.line[(size_t) next] * f;
    writeIndex = (writeIndex + 1) & mask;

    holdSamples (vLeft, vRight);

    float yLeft = cl.held, yRight = cr.held;

    if (amount > 0.05f)
    {
        // Both channels through the shaper at once, each lane as the scalar shaper gives it.
        using Quad = VectorLanes::Quad;
        const Quad shaped = FastMath::tanhLanes (Quad { yLeft * drive, yRight * drive, 0.0f, 0.0f }) / drive;
        yLeft = shaped[0];
        yRight = shaped[1];
    }

    if (stereo)
    {
        const float mid = (yLeft + yRight) * 0.5f;
        const float side = (yLeft - yRight) * 0.5f;
        sideLow += (side - sideLow) * sideCoefficient;
        yLeft = mid + (side - sideLow);
        yRight = mid - (side - sideLow);
    }

    left += (yLeft - left) * on;
    right += (yRight - right) * on;
}
