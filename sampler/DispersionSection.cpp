/*
 * Redraws the filter settings for a note, leaving the peak as a pass-through when its gain would
 * be negligible.
 */
#include "sampler/DispersionSection.h"

#include <cmath>

void DispersionSection::randomise (double rate) noexcept
{
    for (auto& section : allPasses)
    {
        section.a = 0.3f + 0.4f * random.nextFloat();
        section.s = 0.0f;
    }

    const float uFrequency = random.nextFloat();
    const float uGain = random.nextFloat();
    const float uQ = random.nextFloat();

    peak.designRate = rate;
    peak.reset();

    // Between -0.8 and +0.8 dB: a draw of 0.75 gives +0.4.
    const double gainDb = ((double) uGain - 0.5) * 1.6;

    if (std::abs (gainDb) < 0.05 || ! (rate > 0.0))
    {
        peak.makePassThrough();
        return;
    }

    // Spreads the draw evenly in pitch from 800 to 3000 Hz.
    const double frequency = 800.0 * std::pow (3.75, (double) uFrequency);
    peak.setPeak (gainDb, frequency, (double) uQ + 0.7);
}
