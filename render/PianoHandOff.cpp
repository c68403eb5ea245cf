#include "render/PianoHandOff.h"

#include "render/TexturePlayer.h"
#include "sampler/PianoSynthesiser.h"
#include "sampler/SamplerEngine.h"

#include <algorithm>
#include <cmath>

namespace PianoHandOff
{
    float microphoneGain (float decibels) noexcept
    {
        return decibels <= -59.9f ? 0.0f : std::pow (10.0f, decibels / 20.0f);
    }

    float pedalNoiseLevel (float pedalNoise, float pedalNoiseOn) noexcept
    {
        return std::pow (std::max (0.0f, pedalNoise), 1.4f) * 0.5f * pedalNoiseOn;
    }

    std::array<float, 3> microphoneTargets (const BlockParameters& p, bool separateMics) noexcept
    {
        using P = BlockParameters;

        // Without separate microphones (the flat layout) only the close signal sounds, at unity.
        if (! separateMics)
            return { 1.0f, 0.0f, 0.0f };

        return { microphoneGain (P::get (p.micCloseGain)), microphoneGain (P::get (p.micOverGain)),
                 microphoneGain (P::get (p.micRoomGain)) };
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
        s.velocityCurve = engine.getVelocityCurve().tableFor (P::get (p.velCurveHandleX), P::get (p.velCurveHandleY)).data();
        s.stretchCents = engine.getStretchTable().tableFor (P::get (p.stretchTuning)).data();
        s.detuneSemitones = P::get (p.detune);
        s.colour = P::get (p.color);
        s.startJitter = engine.getRandomStartOffset();

        s.targetGains = microphoneTargets (p, engine.isStructuredLibrary());

        s.noisePlayer = &engine.getMechanicalPlayer();
        s.feltPlayer = &engine.getFeltPlayer();
        s.texturePlayer = engine.getTexturePlayer();
        s.synth = &engine.getSynthesiser();
        return s;
    }

    void pushSettings (const BlockParameters& p, SamplerEngine& engine) noexcept
    {
        using P = BlockParameters;
        auto& synth = engine.getSynthesiser();

        PianoSynthesiser::BlockSettings synthSettings;
        synthSettings.pedalBankOn = P::isOn (p.pedalBankOn);
        synthSettings.bankMode = (int) std::lrint (P::get (p.sampleBank));
        synthSettings.unaCordaAmount = P::get (p.unaCorda);
        synthSettings.pedalNoiseLevel = pedalNoiseLevel (P::get (p.pedalNoise), P::get (p.pedalNoiseOn));
        synthSettings.mpeMode = P::isOn (p.mpeMode);

        // The MPE zone first, so that the voices get this block's bend range.
        synth.applyBlockSettings (synthSettings);

        auto settings = makeVoiceSettings (p, engine);
        settings.bendRange = synth.getVoiceBendRange();

        for (auto* voice : engine.getVoices())
            if (voice != nullptr)
                voice->pushSettings (settings);

        // Samples that voices start while an event is handled begin at the event's position; the
        // synthesiser sets that offset per event, starting from 0 each block.
        engine.getMechanicalPlayer().setStartOffset (0);
        engine.getReleasePlayer().setStartOffset (0);
        engine.getFeltPlayer().setStartOffset (0);

        if (auto* textures = engine.getTexturePlayer())
            textures->setEventOffset (0);
    }
}
