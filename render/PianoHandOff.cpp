/*
 * Turns one block's parameter values into the engine's piano block: pianoBlock fills it field by
 * field and takes the shaped levels from microphoneGain and pedalNoiseLevel.
 */
#include "render/PianoHandOff.h"

#include <algorithm>
#include <cmath>

namespace PianoHandOff
{
    float microphoneGain (float decibels) noexcept
    {
        // 20 dB less is a tenth of the gain, so -20 gives 0.1; the cut near -60 dB replaces a
        // leftover gain of about 0.001 with true silence.
        return decibels <= -59.9f ? 0.0f : std::pow (10.0f, decibels / 20.0f);
    }

    float pedalNoiseLevel (float pedalNoise, float pedalNoiseOn) noexcept
    {
        // The clamp matters because a negative base with a fractional exponent gives NaN. Full
        // noise with the switch at 1 gives 0.5.
        return std::pow (std::max (0.0f, pedalNoise), 1.4f) * 0.5f * pedalNoiseOn;
    }

    SamplerEngine::PianoBlock pianoBlock (const BlockParameters& p) noexcept
    {
        using P = BlockParameters;
        SamplerEngine::PianoBlock block;

        auto& synth = block.synthesiser;
        synth.pedalBankOn = P::isOn (p.pedalBankOn);
        synth.bankMode = (int) std::lrint (P::get (p.sampleBank));
        synth.unaCordaAmount = P::get (p.unaCorda);
        synth.pedalNoiseLevel = pedalNoiseLevel (P::get (p.pedalNoise), P::get (p.pedalNoiseOn));
        synth.mpeMode = P::isOn (p.mpeMode);

        auto& s = block.voices;
        s.attack = P::get (p.attack);
        s.decay = P::get (p.decay);
        s.sustain = P::get (p.sustain);
        s.release = P::get (p.release);

        s.hammerLevel = P::get (p.hammerNoise);
        s.keyNoiseLevel = P::get (p.keyNoise) * P::get (p.keyNoiseOn);
        s.dynamics = P::get (p.dynamics);
        s.micAlign = P::get (p.micAlign);

        const float feltVolume = P::get (p.feltVolume);
        // Squared, so half volume gives a level of 0.25.
        s.feltLevel = P::isOn (p.feltOn) ? feltVolume * feltVolume : 0.0f;

        const float damper = P::get (p.damperNoise) * P::get (p.damperNoiseOn);
        s.damperLevel = damper;
        // A damper level of 0.5 gives 0.5 * 0.5 * 0.1 = 0.025, so this level falls faster than the
        // damper level as the control goes down.
        s.releaseSampleLevel = damper * damper * 0.1f;
        s.detuneSemitones = P::get (p.detune);
        s.colour = P::get (p.color);

        block.velocityHandleX = P::get (p.velCurveHandleX);
        block.velocityHandleY = P::get (p.velCurveHandleY);
        block.stretchTuning = P::get (p.stretchTuning);
        block.microphoneGains = { microphoneGain (P::get (p.micCloseGain)), microphoneGain (P::get (p.micOverGain)),
                                  microphoneGain (P::get (p.micRoomGain)) };

        block.movementOn = P::isOn (p.movementOn);
        block.movementVolume = P::get (p.movementVolume);
        block.movementIntensity = (int) std::lround (P::get (p.movementIntensity));
        return block;
    }
}
