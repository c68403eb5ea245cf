/*
 * Prepares the noise burst that nextSample then plays: resetForNote stores the rate and clears the
 * state, and start derives length, decay and filter settings from the note.
 */
#include "sampler/DamperThump.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <numbers>

void DamperThump::resetForNote (double rate) noexcept
{
    designRate = rate;
    active = false;
    counter = length = 0;
    envelope = 0.0f;
    decay = 1.0f;
    ic1 = ic2 = 0.0f;
    lowShelf.reset();
    lowShelf.designRate = rate;
}

void DamperThump::start (int midiNote, float newGain) noexcept
{
    active = true;
    counter = 0;
    gain = newGain;
    envelope = 1.0f;

    // Higher notes thump brighter and shorter: note 60 gives k = 39, so 1336 Hz and about 38.6 ms.
    const int k = midiNote - 21;
    const double f0 = juce::jlimit (300.0, 3000.0, 400.0 + 24.0 * k);
    const double durationMs = juce::jlimit (20.0, 80.0, 60.0 - 0.55 * k);

    const double rate = designRate > 0.0 ? designRate : 44100.0;
    length = (int32_t) (durationMs * rate * 0.001);
    // Multiplied in once per sample, this brings the envelope to exp(-3), about 0.05, at the end.
    decay = length > 0 ? (float) std::exp (-3.0 / (double) length) : 1.0f;

    const double u = (double) random.nextFloat();
    // Shifts the centre by up to 50 Hz either way.
    frequency = (float) (f0 + (u - 0.5) * 100.0);
    noiseState = random.nextBits();

    // Band-pass with a Q of 0.9; the frequency stays below Nyquist for every rate we run at.
    const double g = std::tan (std::numbers::pi * juce::jmin ((double) frequency, 0.49 * rate) / rate);
    const double kq = 1.1111112;
    const double na1 = 1.0 / (1.0 + g * (g + kq));
    const double na2 = g * na1;
    a1 = (float) na1;
    a2 = (float) na2;
    a3 = (float) (g * na2);
    ic1 = ic2 = 0.0f;

    lowShelf.designRate = rate;
    lowShelf.setLowShelf (2.5, 200.0);
}
