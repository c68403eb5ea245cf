#pragma once

#include "sampler/VoiceBiquad.h"
#include "sampler/VoiceRandom.h"

#include <array>

/** Four first-order all-pass sections and a gentle peaking filter whose settings are drawn at
    random for every note, so that repeated notes never sound identical. */
class DispersionSection
{
public:
    struct AllPass
    {
        float a = 0.5f;
        float s = 0.0f;

        float process (float x) noexcept
        {
            const float y = s - a * x;
            s = x + a * y;
            return y;
        }
    };

    static constexpr int numAllPasses = 4;

    /** Seeds the generator from a value unique to the voice. */
    void seed (uint64_t value) noexcept { random.seed (value); }

    /** Draws the four all-pass coefficients and the peak (seven draws, always all of them),
        clears every state and designs the peak for `rate`. */
    void randomise (double rate) noexcept;

    /** Runs one sample through the all-pass chain only. */
    float processAllPasses (float x) noexcept
    {
        for (auto& section : allPasses)
            x = section.process (x);
        return x;
    }

    /** Runs one sample through the all-pass chain and then the peak. */
    float process (float x) noexcept { return peak.process (processAllPasses (x)); }

    const std::array<AllPass, numAllPasses>& getAllPasses() const noexcept { return allPasses; }
    const VoiceBiquad& getPeak() const noexcept { return peak; }
    const VoiceRandom& getRandom() const noexcept { return random; }

private:
    VoiceRandom random;
    std::array<AllPass, numAllPasses> allPasses {};
    VoiceBiquad peak;
};
