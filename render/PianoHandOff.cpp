#include "render/PianoHandOff.h"

#include "render/TexturePlayer.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/SamplerEngine.h"

#include <algorithm>
#include <cmath>

namespace PianoHandOff
{
    void buildVelocityCurve (Table& table, float handleX, float handleY) noexcept
    {
        const double hx = handleX, hy = handleY;
        const double a = 1.0 - 2.0 * hx;

        for (size_t v = 0; v < table.size(); ++v)
        {
            const double x = (double) v / 127.0;
            double t;

            // Solve x(t) = 2(1 - t) t hx + t^2 for t; the quadratic degenerates when hx = 0.5.
            if (std::abs (a) >= 0.000001)
                t = (std::sqrt (std::max (0.0, 4.0 * hx * hx + 4.0 * a * x)) - 2.0 * hx) / (2.0 * a);
            else
                t = 2.0 * hx <= 0.000001 ? x : x / (2.0 * hx);

            t = std::clamp (t, 0.0, 1.0);
            table[v] = (float) std::clamp (2.0 * (1.0 - t) * t * hy + t * t, 0.0, 1.0);
        }
    }

    void buildStretchTable (Table& table, float amount) noexcept
    {
        for (size_t m = 0; m < table.size(); ++m)
        {
            const float t = ((float) m - 57.0f) / 70.0f;
            table[m] = t * t * t * 25.0f * amount;
        }
    }

    float microphoneGain (float decibels) noexcept
    {
        return decibels <= -59.9f ? 0.0f : std::pow (10.0f, decibels / 20.0f);
    }

    float pedalNoiseLevel (float pedalNoise, float pedalNoiseOn) noexcept
    {
        return std::pow (std::max (0.0f, pedalNoise), 1.4f) * 0.5f * pedalNoiseOn;
    }

    PianoVoice::BlockSettings makeVoiceSettings (const BlockParameters& p, SamplerEngine& engine) noexcept
    {
        using P = BlockParameters;
        PianoVoice::BlockSettings s;

        s.attack = P::get (p.attack);
        s.decay = P::get (p.decay);
        s.sustain = P::get (p.sustain);
        s.release = P::get (p.release);

        s.hammerLevel = P::get (p.hammerNoise);
        s.keyNoiseLevel = P::get (p.keyNoise) * P::get (p.keyNoiseOn);
        s.dynamics = P::get (p.dynamics);
        s.micAlign = P::get (p.micAlign);

        const float feltVolume = P::get (p.feltVolume);
        s.feltLevel = P::isOn (p.feltOn) ? feltVolume * feltVolume : 0.0f;

        const float damper = P::get (p.damperNoise) * P::get (p.damperNoiseOn);
        s.damperLevel = damper;
        s.releaseSampleLevel = damper * damper * 0.1f;

        // The tables are rebuilt only when their parameters moved; preparation resets their caches.
        const float hx = P::get (p.velCurveHandleX), hy = P::get (p.velCurveHandleY);

        if (hx != engine.velocityCurveHandle[0] || hy != engine.velocityCurveHandle[1])
        {
            buildVelocityCurve (engine.velocityCurve, hx, hy);
            engine.velocityCurveHandle = { hx, hy };
        }

        const float stretch = P::get (p.stretchTuning);

        if (stretch != engine.stretchAmount)
        {
            buildStretchTable (engine.stretchTable, stretch);
            engine.stretchAmount = stretch;
        }

        s.velocityCurve = engine.velocityCurve.data();
        s.stretchCents = engine.stretchTable.data();
        s.detuneSemitones = P::get (p.detune);
        s.colour = P::get (p.color);
        s.startJitter = engine.randomStartOffset;

        // Without separate microphones (the flat layout) only the close signal sounds, at unity.
        if (engine.structuredLibrary.load (std::memory_order_relaxed))
            s.targetGains = { microphoneGain (P::get (p.micCloseGain)),
                              microphoneGain (P::get (p.micOverGain)),
                              microphoneGain (P::get (p.micRoomGain)) };
        else
            s.targetGains = { 1.0f, 0.0f, 0.0f };

        s.noisePlayer = &engine.mechanicalPlayer;
        s.feltPlayer = &engine.feltPlayer;
        s.texturePlayer = engine.texturePlayer;
        s.synth = &engine.synthesiser;
        return s;
    }

    void pushSettings (const BlockParameters& p, SamplerEngine& engine) noexcept
    {
        using P = BlockParameters;
        auto& synth = engine.synthesiser;

        synth.pedalBankOn = P::isOn (p.pedalBankOn);
        synth.bankMode = (int) std::lrint (P::get (p.sampleBank));
        synth.unaCordaAmount = P::get (p.unaCorda);
        synth.pedalNoisePlayer = &engine.mechanicalPlayer;
        synth.pedalNoiseLevel = pedalNoiseLevel (P::get (p.pedalNoise), P::get (p.pedalNoiseOn));

        auto settings = makeVoiceSettings (p, engine);

        // The MPE zone first, so that the voices get this block's bend range.
        synth.applyMpeMode (P::isOn (p.mpeMode));
        settings.bendRange = synth.getVoiceBendRange();

        for (auto* voice : engine.voices)
            if (voice != nullptr)
                voice->pushSettings (settings);

        // Samples that voices start while an event is handled begin at the event's position; the
        // synthesiser sets that offset per event, starting from 0 each block.
        synth.noisePlayer = &engine.mechanicalPlayer;
        synth.releasePlayer = &engine.releasePlayer;
        synth.feltPlayer = &engine.feltPlayer;
        synth.offsetTexturePlayer = engine.texturePlayer;

        engine.mechanicalPlayer.setStartOffset (0);
        engine.releasePlayer.setStartOffset (0);
        engine.feltPlayer.setStartOffset (0);

        if (engine.texturePlayer != nullptr)
            engine.texturePlayer->setEventOffset (0);
    }
}
