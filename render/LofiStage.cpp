/*
 * Adds wear, crackle and noise to a block in place. prepare turns times and corner frequencies
 * into one-pole coefficients and must run first, since it also allocates the print rings. process
 * takes the settings once per block, then for each sample measures the incoming level, applies the
 * wear, and adds the crackle and each channel's noise bed. The loop gain getters read the levels
 * and envelope that the last block left behind.
 */
#include "render/LofiStage.h"

#include <cmath>
#include <numbers>

namespace
{
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    constexpr float active = 0.001f;     // amounts and squared levels below this are off
    constexpr float clickAmount = 0.45f; // the once-per-turn click from this amount on

    // Step size of a one-pole low-pass: 3000 Hz at 48000 Hz gives 1 - exp(-0.393), about 0.325.
    float onePole (float hz, float rate) noexcept { return 1.0f - std::exp (-twoPi * hz / rate); }
    float onePoleTime (float s, float rate) noexcept { return 1.0f - std::exp (-1.0f / (s * rate)); }
    float signedDraw (RandomDraws& random) noexcept { return 2.0f * random.nextFloat() - 1.0f; }
}

void LofiStage::prepare (double newSampleRate, juce::Random& random)
{
    sampleRate = newSampleRate;
    rate = (float) sampleRate;
    // The coefficients and ring are designed for at least 8000 Hz, so a zero rate cannot cause a
    // division by zero or an empty ring.
    const float rate8 = (float) std::max (sampleRate, 8000.0);

    followAttack = onePoleTime (0.01f, rate8);
    followRelease = onePoleTime (1.2f, rate8);
    tapeAttack = onePoleTime (0.005f, rate8);
    tapeRelease = onePoleTime (0.08f, rate8);
    printCoefficient = onePole (5000.0f, rate8);
    hissCoefficient = onePole (3000.0f, rate8);
    lowCoefficient = onePole (50.0f, rate8);
    midCoefficient = onePole (500.0f, rate8);
    presenceCoefficient = onePole (1326.0f, rate8);
    topCoefficient = onePole (11000.0f, rate8);
    wobbleCoefficient = onePole (0.08f, rate8);
    textureCoefficient = onePole (6000.0f, rate8);

    // The ring must be longer than the delay read from it: at 48000 Hz it holds 72001 samples and
    // is read 48000 back.
    printLength = (int) (1.5f * rate8) + 1;
    printDelay = (int) rate8;
    printIndex = 0;

    for (auto& c : channels)
    {
        c = Channel {};
        c.printRing.assign ((size_t) printLength, 0.0f);
        c.hissPink.prepare (rate8);
        c.tapePink.prepare (rate8);
        c.texturePink.prepare (rate8);
    }

    envelope = tapeEnvelope = 0.0f;
    followGain = 1.0f;
    tapeWear.prepare (sampleRate);
    amount = hissLevel = tapeLevel = 0.0f;
    crackle.prepare (sampleRate, random);
}

float LofiStage::getVinylLoopGain() const noexcept
{
    const float swell = 1.0f + 0.15f * std::sin (twoPi * crackle.getRevolutionPhase());
    // Repeats the follower's formula on the block's final envelope. The ducking ends once the
    // envelope reaches 0.01, where 100 * envelope is 1.
    const float ducking = follow >= active ? followFloor + (1.0f - followFloor) * std::min (1.0f, 100.0f * envelope) : 1.0f;
    return hissLevel * 0.02f * swell * ducking;
}

void LofiStage::takeSettings (const FxSettings& s, bool vinylLoop, bool tapeLoop) noexcept
{
    amount = s.lofiAmount * s.lofiOn;
    const float hiss = s.lofiOn * s.lofiHiss;
    // Squaring affects the switch-on point as well: a control at 0.03 gives 0.0009 and counts as
    // off, while 0.04 gives 0.0016 and is on.
    hissLevel = hiss * hiss;
    const float tape = s.tapeNoise * s.tapeNoiseOn;
    tapeLevel = tape * tape;
    follow = s.noiseFollow;
    // The noise gain in silence: full follow lowers it by 12 dB to about 0.25, and no follow
    // leaves it at 1.
    followFloor = std::pow (10.0f, -12.0f * follow / 20.0f);
    hissOn = hissLevel >= active;
    tapeOn = tapeLevel >= active;
    vinylHeld = vinylLoop;
    tapeHeld = tapeLoop;
}

void LofiStage::followLevel (float x) noexcept
{
    envelope += (x - envelope) * (x > envelope ? followAttack : followRelease);

    // The envelope feeds back into itself, so a single NaN or infinite input would otherwise stick
    // and spoil the noise gain from then on.
    if (! std::isfinite (envelope))
        envelope = 0.0f;

    followGain = follow >= active ? followFloor + (1.0f - followFloor) * std::min (1.0f, 100.0f * envelope) : 1.0f;
}

void LofiStage::process (juce::AudioBuffer<float>& buffer, const FxSettings& s, juce::Random& random,
                         bool vinylLoop, bool tapeLoop) noexcept
{
    const int n = buffer.getNumSamples();
    const bool stereo = buffer.getNumChannels() > 1;
    // Comes before the early returns so that the loop gains reflect the current settings even when
    // the stage itself has nothing to do.
    takeSettings (s, vinylLoop, tapeLoop);

    if (buffer.getNumChannels() == 0)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : nullptr;

    if (amount >= active)
    {
        if (amount < clickAmount)
            crackle.cancelClick();
    }
    else
    {
        // Without wear or noise the stage rests, its state frozen.
        if (! hissOn && ! tapeOn)
            return;

        // Noise is on but wear is off, so the crackle is silenced while the loop below still runs
        // for the hiss and tape beds.
        crackle.cancelClick();
        crackle.silence();
    }

    tapeWear.startBlock (amount, n > 0, n > 0 ? left[0] : 0.0f, n > 0 ? (stereo ? right[0] : left[0]) : 0.0f);
    hissGain = hissLevel * 0.0101f * 1.22f;
    tapeHissGain = tapeLevel * 0.0101f * 0.35f;
    crackle.startBlock (amount, hissLevel);
    RandomDraws draws (random);

    for (int i = 0; i < n; ++i)
    {
        float l = left[i];
        float r = stereo ? right[i] : l;

        // Measured before wear and noise are added, so the follower never reacts to this stage's
        // own output.
        const float x = (std::abs (l) + std::abs (r)) * 0.5f;
        followLevel (x);

        if (tapeOn)
        {
            tapeEnvelope += (x - tapeEnvelope) * (x > tapeEnvelope ? tapeAttack : tapeRelease);
            // Stored ahead of the wear, and before noiseBed reads the ring at an offset from the
            // same index.
            channels[0].printRing[(size_t) printIndex] = l;
            channels[1].printRing[(size_t) printIndex] = r;
        }

        crackle.turn (draws);
        tapeWear.process (l, r, stereo, draws);

        if (amount >= active)
            crackle.addNoise (draws, followGain, l, stereo ? &r : nullptr);

        // The hiss swells once a turn of the record, alike in both channels.
        const float hissSwell = hissOn && ! vinylHeld ? 1.0f + 0.15f * std::sin (twoPi * crackle.getRevolutionPhase()) : 0.0f;
        l += noiseBed (channels[0], draws, followGain, hissSwell);

        if (stereo)
            r += noiseBed (channels[1], draws, followGain, hissSwell);

        // Advances only after both channels have read their rings, which share this index.
        if (tapeOn && ++printIndex == printLength)
            printIndex = 0;

        left[i] = l;

        if (stereo)
            right[i] = r;
    }
}

float LofiStage::noiseBed (Channel& c, RandomDraws& random, float gainForFollow, float hissSwell) noexcept
{
    float sum = 0.0f;

    if (hissOn && ! vinylHeld)
    {
        const float p = c.hissPink.process (signedDraw (random));
        c.hissSmooth += (p - c.hissSmooth) * hissCoefficient;
        sum = c.hissSmooth * hissGain * hissSwell * gainForFollow;
    }

    if (tapeOn && ! tapeHeld)
    {
        const float p = c.tapePink.process (signedDraw (random));
        c.tapeLow += (p - c.tapeLow) * lowCoefficient;
        c.tapeMid += ((p - c.tapeLow) - c.tapeMid) * midCoefficient;
        // Taking away the parts below about 50 and 500 Hz leaves the upper range. The next steps
        // lift what lies above 1326 Hz by up to seven times, then soften the top with two 11 kHz
        // low-passes.
        const float q = p - c.tapeLow - c.tapeMid;
        c.tapePresence += (q - c.tapePresence) * presenceCoefficient;
        const float u = q + 6.0f * (q - c.tapePresence);
        c.tapeTop1 += (u - c.tapeTop1) * topCoefficient;
        c.tapeTop2 += (c.tapeTop1 - c.tapeTop2) * topCoefficient;
        c.tapeWobble += (signedDraw (random) - c.tapeWobble) * wobbleCoefficient;
        sum += (1.0f + 0.1f * c.tapeWobble) * c.tapeTop2 * tapeHissGain;
    }

    // Runs even while a tape loop is held: the loop replaces only the hiss above, not the texture
    // and print-through.
    if (tapeOn)
    {
        const float p = c.texturePink.process (signedDraw (random));
        c.texture += (p - c.texture) * textureCoefficient;
        int back = printIndex - printDelay;
        // Wraps into the ring: at 48000 Hz, index 1000 gives -47000, which becomes 25001.
        back = back < 0 ? back + printLength : back;
        c.printSmooth += (c.printRing[(size_t) back] - c.printSmooth) * printCoefficient;
        return c.printSmooth * 0.0016f * tapeLevel + c.texture * tapeEnvelope * 0.022f * tapeLevel + sum;
    }

    return sum;
}
