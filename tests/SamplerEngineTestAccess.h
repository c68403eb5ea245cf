/*
 * Gives tests direct access to members a SamplerEngine holds, without copying them, so whatever a
 * test changes through a reference changes that engine itself; use the references only while the
 * engine lives.
 */
#pragma once

#include "sampler/SamplerEngine.h"

// The engine's playing parts, for the tests that drive them directly.
struct SamplerEngineTestAccess
{
    static PianoSynthesiser& synthesiser (SamplerEngine& e) { return e.synthesiser; }
    static MechanicalNoisePlayer& mechanicalPlayer (SamplerEngine& e) { return e.mechanicalPlayer; }
    static MovementLoopHolder& movementHolder (SamplerEngine& e) { return e.movementHolder; }
    static FeltPlayer& feltPlayer (SamplerEngine& e) { return e.feltPlayer; }
    static ReleaseSamplePlayer& releasePlayer (SamplerEngine& e) { return e.releasePlayer; }
    static StreamingManager& streaming (SamplerEngine& e) { return e.streaming; }
    static juce::AudioFormatManager& formatManager (SamplerEngine& e) { return e.formatManager; }
    static VelocityCurve& velocityCurve (SamplerEngine& e) { return e.velocityCurve; }
    static StretchTable& stretchTable (SamplerEngine& e) { return e.stretchTable; }
    // The pointer is returned by value, and even a const engine gives a TextureNotes that can be
    // changed.
    static TextureNotes* texturePlayer (const SamplerEngine& e) { return e.texturePlayer; }
    // Const covers only the array: its slots can't be repointed, but the voices behind them can be
    // changed.
    static const std::array<PianoVoice*, SamplerEngine::numVoices>& voices (const SamplerEngine& e) { return e.voices; }
    static const PianoVoice::Resources& voiceResources (const SamplerEngine& e) { return e.voiceResources; }
};
