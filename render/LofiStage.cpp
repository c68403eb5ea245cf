#include "render/LofiStage.h"

#include <cmath>
#include <numbers>

namespace
{
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr int wearMask = LofiStage::wearLineLength - 1;
    constexpr float active = 0.001f;          // amounts and squared levels below this are off
    constexpr float clickAmount = 0.45f;      // the once-per-turn click from this amount on
    constexpr float wearLag = 256.0f;         // samples the worn signal lags the dry one
    constexpr float reducedRate = 6000.0f;    // the held rate at full amount

    float onePole (float hz, float rate) noexcept      { return 1.0f - std::exp (-twoPi * hz / rate); }
    float onePoleTime (float s, float rate) noexcept   { return 1.0f - std::exp (-1.0f / (s * rate)); }
    float signedDraw (juce::Random& random) noexcept   { return 2.0f * random.nextFloat() - 1.0f; }
}

void LofiStage::prepare (double newSampleRate, juce::Random& random)
{
    sampleRate = newSampleRate;
    rate = (float) sampleRate;
    const float rate8 = (float) std::max (sampleRate, 8000.0);

    followAttack = onePoleTime (0.01f, rate8);
    followRelease = onePoleTime (1.2f, rate8);
    tapeAttack = onePoleTime (0.005f, rate8);
    tapeRelease = onePoleTime (0.08f, rate8);
    onCoefficient = onePoleTime (0.03f, rate8);
    printCoefficient = onePole (5000.0f, rate8);
    hissCoefficient = onePole (3000.0f, rate8);
    lowCoefficient = onePole (50.0f, rate8);
    midCoefficient = onePole (500.0f, rate8);
    presenceCoefficient = onePole (1326.0f, rate8);
    topCoefficient = onePole (11000.0f, rate8);
    wobbleCoefficient = onePole (0.08f, rate8);
    textureCoefficient = onePole (6000.0f, rate8);

    printLength = (int) (1.5f * rate8) + 1;
    printDelay = (int) rate8;
    printIndex = 0;

    for (auto& c : channels)
    {
        c = Channel {};
        c.wearLine.assign ((size_t) wearLineLength, 0.0f);
        c.printRing.assign ((size_t) printLength, 0.0f);
        c.hissPink.prepare (rate8);
        c.tapePink.prepare (rate8);
        c.texturePink.prepare (rate8);
    }

    envelope = tapeEnvelope = 0.0f;
    followGain = 1.0f;
    on = 0.0f;
    wearIndex = 0;
    wowPhase = flutterPhase = driftTarget = drift = 0.0f;
    ratePhase = sideLow = 0.0f;
    amount = hissLevel = tapeLevel = 0.0f;
    crackle.prepare (sampleRate, random);
}

float LofiStage::getVinylLoopGain() const noexcept
{
    const float swell = 1.0f + 0.15f * std::sin (twoPi * crackle.getRevolutionPhase());
    const float ducking = follow >= active ? followFloor + (1.0f - followFloor) * std::min (1.0f, 100.0f * envelope) : 1.0f;
    return hissLevel * 0.02f * swell * ducking;
}

void LofiStage::process (juce::AudioBuffer<float>& buffer, const FxSettings& s, juce::Random& random,
                         bool vinylLoop, bool tapeLoop) noexcept
{
    const int n = buffer.getNumSamples();
    const bool stereo = buffer.getNumChannels() > 1;

    amount = s.lofiAmount * s.lofiOn;
    const float hiss = s.lofiOn * s.lofiHiss;
    hissLevel = hiss * hiss;
    const float tape = s.tapeNoise * s.tapeNoiseOn;
    tapeLevel = tape * tape;
    follow = s.noiseFollow;
    followFloor = std::pow (10.0f, -12.0f * follow / 20.0f);
    hissOn = hissLevel >= active;
    tapeOn = tapeLevel >= active;
    vinylHeld = vinylLoop;
    tapeHeld = tapeLoop;

    if (buffer.getNumChannels() == 0)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : nullptr;

    if (amount >= active)
    {
        // The wear starts afresh from the block's first samples, so it fades in without a jump.
        if (on < active && n > 0)
        {
            for (int c = 0; c < 2; ++c)
            {
                const float first = c == 1 && stereo ? right[0] : left[0];
                auto& ch = channels[c];
                ch.antiAlias[0] = ch.antiAlias[1] = ch.antiAlias[2] = ch.held = first;
                ch.error = 0.0f;
            }
        }

        if (amount < clickAmount)
            crackle.cancelClick();
    }
    else
    {
        if (! hissOn && ! tapeOn)
            return;

        crackle.cancelClick();
        crackle.silence();
    }

    const float heldRate = rate + (reducedRate - rate) * amount;
    heldStep = heldRate / rate;
    levels = std::pow (2.0f, 16.0f - 8.0f * amount);
    drive = std::pow (10.0f, 4.0f * amount / 20.0f);
    antiAliasCoefficient = 1.0f - std::exp (-twoPi * 0.45f * heldRate / rate);
    sideCoefficient = 1.0f - std::exp (-twoPi * (10.0f + 290.0f * amount * amount) / rate);
    hissGain = hissLevel * 0.0101f * 1.22f;
    tapeHissGain = tapeLevel * 0.0101f * 0.35f;
    crackle.startBlock (amount, hissLevel);

    for (int i = 0; i < n; ++i)
    {
        float l = left[i];
        float r = stereo ? right[i] : l;

        const float x = (std::abs (l) + std::abs (r)) * 0.5f;
        envelope += (x - envelope) * (x > envelope ? followAttack : followRelease);

        if (! std::isfinite (envelope))
            envelope = 0.0f;

        followGain = follow >= active ? followFloor + (1.0f - followFloor) * std::min (1.0f, 100.0f * envelope) : 1.0f;

        if (tapeOn)
        {
            tapeEnvelope += (x - tapeEnvelope) * (x > tapeEnvelope ? tapeAttack : tapeRelease);
            channels[0].printRing[(size_t) printIndex] = l;
            channels[1].printRing[(size_t) printIndex] = r;
        }

        crackle.turn (random);
        wear (l, r, stereo, random);

        if (amount >= active)
            crackle.addNoise (random, followGain, l, stereo ? &r : nullptr);

        l += noiseBed (channels[0], random, followGain);

        if (stereo)
            r += noiseBed (channels[1], random, followGain);

        if (tapeOn && ++printIndex == printLength)
            printIndex = 0;

        left[i] = l;

        if (stereo)
            right[i] = r;
    }
}

void LofiStage::wear (float& left, float& right, bool stereo, juce::Random& random) noexcept
{
    on += ((amount >= active ? 1.0f : 0.0f) - on) * onCoefficient;
    auto& cl = channels[0];
    auto& cr = channels[1];

    if (amount < active && on <= 1.0e-4f)
    {
        // Faded out: keep the line filled for a later start.
        on = 0.0f;
        cl.wearLine[(size_t) wearIndex] = left;
        cr.wearLine[(size_t) wearIndex] = right;
        wearIndex = (wearIndex + 1) & wearMask;
        return;
    }

    const auto antiAlias = [this] (Channel& c, float x)
    {
        c.antiAlias[0] += (x - c.antiAlias[0]) * antiAliasCoefficient;
        c.antiAlias[1] += (c.antiAlias[0] - c.antiAlias[1]) * antiAliasCoefficient;
        c.antiAlias[2] += (c.antiAlias[1] - c.antiAlias[2]) * antiAliasCoefficient;
        return c.antiAlias[2];
    };

    const float aLeft = antiAlias (cl, left);
    const float aRight = antiAlias (cr, right);

    const float wow = 0.002f * std::sin (twoPi * wowPhase);
    const float flutter = std::sin (twoPi * flutterPhase);
    wowPhase += RecordCrackle::turnsPerSecond / rate;
    flutterPhase += 9.0f / rate;

    if (wowPhase >= 1.0f)
        wowPhase -= 1.0f;

    if (flutterPhase >= 1.0f)
        flutterPhase -= 1.0f;

    if (1.0f / (0.1f * rate) > random.nextFloat())
        driftTarget = (random.nextFloat() - 0.5f) * 0.001f * rate * amount;

    drift += (driftTarget - drift) * 1.0e-4f;

    cl.wearLine[(size_t) wearIndex] = aLeft;
    cr.wearLine[(size_t) wearIndex] = aRight;

    const float lag = juce::jlimit (1.0f, (float) (wearLineLength - 1),
                                    flutter * 0.0005f * rate * amount + wow * rate * amount + drift + wearLag);
    float p = (float) wearIndex - lag;

    if (p < 0.0f)
        p += (float) wearLineLength;

    const int whole = (int) p;
    const float f = p - (float) whole;
    const int next = (whole + 1) & wearMask;
    const float vLeft = cl.wearLine[(size_t) whole] * (1.0f - f) + cl.wearLine[(size_t) next] * f;
    const float vRight = cr.wearLine[(size_t) whole] * (1.0f - f) + cr.wearLine[(size_t) next] * f;
    wearIndex = (wearIndex + 1) & wearMask;

    ratePhase += heldStep;

    if (ratePhase >= 1.0f)
    {
        ratePhase -= 1.0f;

        const auto quantise = [this] (Channel& c, float v)
        {
            const float u = v - 0.4f * c.error;
            const float q = std::round (levels * u) / levels;
            c.error = q - u;
            c.held = q;
        };

        quantise (cl, vLeft);
        quantise (cr, vRight);
    }

    float yLeft = cl.held, yRight = cr.held;

    if (amount > 0.05f)
    {
        yLeft = std::tanh (yLeft * drive) / drive;
        yRight = std::tanh (yRight * drive) / drive;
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

float LofiStage::noiseBed (Channel& c, juce::Random& random, float gainForFollow) noexcept
{
    float sum = 0.0f;

    if (hissOn && ! vinylHeld)
    {
        const float p = c.hissPink.process (signedDraw (random));
        c.hissSmooth += (p - c.hissSmooth) * hissCoefficient;
        sum = c.hissSmooth * hissGain * (1.0f + 0.15f * std::sin (twoPi * crackle.getRevolutionPhase())) * gainForFollow;
    }

    if (tapeOn && ! tapeHeld)
    {
        const float p = c.tapePink.process (signedDraw (random));
        c.tapeLow += (p - c.tapeLow) * lowCoefficient;
        c.tapeMid += ((p - c.tapeLow) - c.tapeMid) * midCoefficient;
        const float q = p - c.tapeLow - c.tapeMid;
        c.tapePresence += (q - c.tapePresence) * presenceCoefficient;
        const float u = q + 6.0f * (q - c.tapePresence);
        c.tapeTop1 += (u - c.tapeTop1) * topCoefficient;
        c.tapeTop2 += (c.tapeTop1 - c.tapeTop2) * topCoefficient;
        c.tapeWobble += (signedDraw (random) - c.tapeWobble) * wobbleCoefficient;
        sum += (1.0f + 0.1f * c.tapeWobble) * c.tapeTop2 * tapeHissGain;
    }

    if (tapeOn)
    {
        const float p = c.texturePink.process (signedDraw (random));
        c.texture += (p - c.texture) * textureCoefficient;
        int back = printIndex - printDelay;
        back = back < 0 ? back + printLength : back;
        c.printSmooth += (c.printRing[(size_t) back] - c.printSmooth) * printCoefficient;
        return c.printSmooth * 0.0016f * tapeLevel + c.texture * tapeEnvelope * 0.022f * tapeLevel + sum;
    }

    return sum;
}
