/*
 * Turns each lane's repeating figure into scheduled notes. The values shared by the block are
 * derived once, then every due lane is walked step by step until its next time leaves the block. A
 * hit gets its pitch, velocity and decay before the engine schedules it. Step and phrase positions
 * live in the engine's lanes, so they carry over between blocks.
 */
#include "render/RaindropMotif.h"

#include <algorithm>
#include <cmath>

void RaindropMotif::run (juce::MidiBuffer& midi, int numSamples, const RaindropEngine::BlockTiming& timing)
{
    const auto step = blockStep (timing);

    for (int k = 0; k < engine.laneCount; ++k)
    {
        const auto& lane = engine.lanes[(size_t) k];

        if (lane.active && lane.note >= 0 && lane.nextTime < engine.now + numSamples)
            runLane (midi, k, numSamples, step);
    }
}

RaindropMotif::Step RaindropMotif::blockStep (const RaindropEngine::BlockTiming& timing) const noexcept
{
    Step step;
    step.sixteenth = 0.25 * timing.beatSamples;
    step.noteLength = (int) (0.8 * step.sixteenth);
    const auto motifGap = (std::int64_t) (0.5 * step.sixteenth);
    step.minGap = std::max ((std::int64_t) (0.005 * engine.sampleRate), motifGap);
    step.humanise = timing.humanise;
    step.swing = 0.12f * timing.humanise;
    // Rounds to whole octaves, at least 1: a spread of 0.5 gives 2.
    step.range = std::max (1, (int) (timing.spread * 3.0f + 0.5f));
    step.velocityBase = timing.mix * 52.0f + 24.0f;
    const float crowd = (float) engine.laneCount * 0.25f + 0.5f;
    // More lanes play softer: four make a crowd of 1.5, so a key scale of 1 gives 0.67.
    step.keyFactor = std::clamp (engine.keyVelocityScale / crowd, 0.55f, 1.0f);
    return step;
}

void RaindropMotif::runLane (juce::MidiBuffer& midi, int k, int numSamples, const Step& step)
{
    auto& lane = engine.lanes[(size_t) k];

    for (;;)
    {
        // A lane that is already behind the block plays at its first sample.
        const auto offset = std::max<std::int64_t> (lane.nextTime - engine.now, 0);

        if (offset >= numSamples)
            break;

        const auto& figure = RaindropFigures::motif (engine.livePattern.rhythm[(size_t) k]);
        const int index = lane.stepCounter % std::max (1, figure.steps);

        if (figure.hit[(size_t) index])
            playHit (midi, k, figure.accent[(size_t) index], offset, numSamples, step);

        const bool evenStep = lane.stepCounter % 2 == 0;
        ++lane.stepCounter;

        // Even steps shrink and odd ones grow by the same share, so a pair keeps its length apart
        // from rubato: a swing of 0.12 gives 0.88 and 1.12 sixteenths.
        const float s = evenStep ? -step.swing : step.swing;
        const float rubato = RaindropEngine::phraseRubato (lane.phraseStep, step.humanise);
        // At least a sample per step, whatever the tempo.
        lane.nextTime += std::max<std::int64_t> (1, (std::int64_t) (rubato * (1.0f + s) * step.sixteenth));
    }
}

void RaindropMotif::playHit (juce::MidiBuffer& midi, int k, float accent, std::int64_t offset, int numSamples, const Step& step)
{
    auto& lane = engine.lanes[(size_t) k];
    const int sixteenthIndex = engine.sixteenthIndex;
    const float decay = engine.decay;
    const int t = std::clamp (engine.nextTimingJitter (sixteenthIndex) + (int) offset, 0, numSamples - 1);
    const int leap = chooseLeap (engine.livePattern.rhythm[(size_t) k], step.range);

    const int pitch = RaindropEngine::octaveFold (lane.note + 12 * (leap + engine.livePattern.octave[(size_t) k]));
    const float barAccent = RaindropFigures::sixteenthAccent (sixteenthIndex);
    const int base = std::clamp ((int) ((barAccent * 0.3f + 0.7f) * accent * 70.0f), 1, 127);
    const int v = engine.nextVelocity (base, sixteenthIndex, lane.phraseStep);
    // clang-format off
    const float envelope = decay < RaindropEngine::noDecay
        ? (float) std::exp (-(double) (engine.now - lane.startTime) / ((decay * decay * 14.0f + 0.8f) * engine.sampleRate))
        : 1.0f;
    // clang-format on
    int velocity = std::min ((int) (step.keyFactor * (std::min ((float) v / 90.0f, 1.0f) * 0.5f + 0.5f) * step.velocityBase * envelope), 127);

    if (decay >= RaindropEngine::noDecay)
        velocity = std::max (velocity, 1);

    // A faded hit sends nothing and leaves the phrase position alone; the figure still moves on in
    // runLane.
    if (velocity == 0)
        return;

    lane.phraseStep = (lane.phraseStep + 1) % 16;
    lane.lastNote = pitch;
    engine.scheduleNote (midi, pitch, velocity, t, step.noteLength, lane.lanePan, numSamples, step.minGap);
}

int RaindropMotif::chooseLeap (int rhythm, int range)
{
    auto& random = engine.random;
    int leap = 0;

    // The chance of this draw rises from 20% at rhythm 0 to 70% at 7, but a fifth of the draws
    // still end without a leap.
    if (random.nextFloat() < (float) rhythm / 7.0f * 0.5f + 0.2f)
    {
        const float r2 = random.nextFloat();

        if (r2 < 0.5f)
            leap = random.nextBool() ? 1 : -1;
        else if (r2 < 0.8f)
            leap = random.nextBool() ? 2 : -2;

        leap = std::clamp (leap, -range, range);
    }

    return leap;
}
