/*
 * Plays a looped recording whose loudness follows the playing: a note-on sets an excitation that
 * dies away, and a smoothed level chases it. renderBlock first settles the layer and wraps the
 * position, then for each output sample steps the level, reads the loop and advances. Changing
 * layer fades between two loops read at a shared position, while a separate blend hides the seam
 * where a loop repeats. prepare must run before rendering, since it derives the smoothing
 * coefficients from the output rate.
 */
#include "sampler/MovementLoopHolder.h"

#include <cmath>

namespace
{
    // Layer -1 stands for no previous layer and counts as not loaded, which rules out a blend.
    bool isLoaded (const MovementLoopSet& set, int layer) noexcept
    {
        return layer >= 0 && layer < 3 && set.loaded[(size_t) layer]
               && set.buffers[(size_t) layer].getNumChannels() > 0;
    }

    // Needs a position from 0 up to, but not including, frames; the last frame's neighbour is
    // frame 0.
    float interpolate (const float* data, int frames, double at) noexcept
    {
        const int i = (int) at;
        const int next = i + 1 < frames ? i + 1 : 0;
        const float frac = (float) (at - i);
        return data[i] + (data[next] - data[i]) * frac;
    }

    float readOneLoop (const juce::AudioBuffer<float>& loop, int channel, double position, double outputRate) noexcept
    {
        const int frames = loop.getNumSamples();

        if (frames <= 0 || loop.getNumChannels() <= 0)
            return 0.0f;

        const float* data = loop.getReadPointer (juce::jmin (channel, loop.getNumChannels() - 1));
        // The shared position is wrapped to the current layer's length, so a shorter previous
        // layer needs its own wrap.
        const double c = position >= frames ? std::fmod (position, (double) frames) : position;
        const float a = interpolate (data, frames, c);

        const int xf = MovementLoopHolder::loopCrossfadeLength (outputRate, frames);
        const double fadeStart = (double) (frames - xf);

        if (c <= fadeStart)
            return a;

        // The loop's last xf frames blend into its first xf frames.
        const double u = c - fadeStart;
        // With 1000 frames and xf 250 the fade starts at 750: position 875 gives u 125 and m 0.5,
        // an equal mix of frames 875 and 125.
        const float m = (float) (u / xf);
        const float b = interpolate (data, frames, u);
        return a * (1.0f - m) + b * m;
    }
}

int MovementLoopHolder::loopCrossfadeLength (double outputRate, int frames) noexcept
{
    // At least 1, since the blend divides by it, and at most a quarter of the loop, so short loops
    // keep an unblended stretch.
    return juce::jmax (1, juce::jmin ((int) (0.4 * outputRate), frames / 4));
}

float readLoopWithCrossfade (const LoopReadContext& context, int channel) noexcept
{
    if (context.set == nullptr || context.layer < 0 || context.layer > 2)
        return 0.0f;

    const auto& set = *context.set;
    const float current = readOneLoop (set.buffers[(size_t) context.layer], channel, context.position, context.sampleRate);

    if (! context.crossfading || context.previousLayer < 0 || context.previousLayer > 2)
        return current;

    const float previous = readOneLoop (set.buffers[(size_t) context.previousLayer], channel, context.position, context.sampleRate);
    return current * context.newGain + previous * context.oldGain;
}

void MovementLoopHolder::prepare (double newSampleRate)
{
    const double r = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    sampleRate = r;
    position = 0.0;
    level = 0.0f;
    excitation = 0.0f;
    // Time constants in seconds: excitation falls to about 37% in 1.5, while the level rises with
    // 0.15 and falls with 0.8. The layer crossfade lasts 25 ms, or 1200 samples at 48000 Hz.
    excitationDecay = (float) std::exp (-1.0 / (r * 1.5));
    riseCoefficient = (float) (1.0 - std::exp (-1.0 / (r * 0.15)));
    fallCoefficient = (float) (1.0 - std::exp (-1.0 / (r * 0.8)));
    previousLayer = -1;
    crossfade = 1.0f;
    crossfadeStep = (float) (1.0 / juce::jmax (1.0, r * 0.025));
}

void MovementLoopHolder::adoptPending() noexcept
{
    // The old position and layer blend mean nothing in a new set. Excitation is kept, so a note
    // still dying away swells again from silence.
    sets.adopt ([this] {
        position = 0.0;
        level = 0.0f;
        previousLayer = -1;
        crossfade = 1.0f;
    });
}

bool MovementLoopHolder::followIntensity (const MovementLoopSet& set, int movementIntensity) noexcept
{
    const int requested = juce::jlimit (0, 2, movementIntensity);

    // A request for a layer that is not loaded leaves the current one playing.
    if (requested != currentLayer && isLoaded (set, requested))
    {
        previousLayer = currentLayer;
        currentLayer = requested;
        crossfade = 0.0f;
    }

    return isLoaded (set, currentLayer);
}

void MovementLoopHolder::stepLevel (bool movementOn) noexcept
{
    const float target = movementOn ? excitation : 0.0f;
    level += (target - level) * (target > level ? riseCoefficient : fallCoefficient);
    excitation *= excitationDecay;

    // Exponential decay would linger at tiny values; snapping to zero lets renderBlock return
    // early once both are silent.
    if (level < 1.0e-18f)
        level = 0.0f;

    if (excitation < 1.0e-18f)
        excitation = 0.0f;
}

void MovementLoopHolder::renderBlock (juce::AudioBuffer<float>& buffer, bool movementOn, float movementVolume,
                                      int movementIntensity, bool noteOnInBlock) noexcept
{
    const auto* set = sets.get();
    const int numOutputs = buffer.getNumChannels();

    if (set == nullptr || numOutputs <= 0)
        return;

    if (! (level > 0.0f || (noteOnInBlock && movementOn) || excitation > 0.0f))
        return;

    if (! followIntensity (*set, movementIntensity))
        return;

    const auto& loop = set->buffers[(size_t) currentLayer];
    const int frames = loop.getNumSamples();

    // Guarantees that the jump back at the loop's end is longer than zero frames.
    if (frames < 4)
        return;

    const bool canBlend = isLoaded (*set, previousLayer);
    const int xf = loopCrossfadeLength (sampleRate, frames);

    // The layer may just have changed to a shorter loop.
    if (position >= frames)
        position = std::fmod (position, (double) frames);

    // Set rather than added to, so repeated notes do not build up beyond 1.
    if (noteOnInBlock)
        excitation = 1.0f;

    // During a fade a mono layer may be blending with a stereo one, and then the right channel
    // needs its own read.
    const bool stereoLoop = loop.getNumChannels() >= 2
                            || (canBlend && crossfade < 1.0f && set->buffers[(size_t) previousLayer].getNumChannels() >= 2);

    const double step = set->sampleRate / sampleRate;
    float* outLeft = buffer.getWritePointer (0);
    float* outRight = numOutputs > 1 ? buffer.getWritePointer (1) : nullptr;

    LoopReadContext context;
    context.set = set;
    context.layer = currentLayer;
    context.previousLayer = previousLayer;
    context.sampleRate = sampleRate;

    for (int n = 0; n < buffer.getNumSamples(); ++n)
    {
        stepLevel (movementOn);
        const float g = level * movementVolume;

        context.crossfading = canBlend && crossfade < 1.0f;
        context.position = position;

        if (context.crossfading)
        {
            // Square roots keep the summed power constant: halfway through, both gains are about
            // 0.707.
            context.newGain = std::sqrt (crossfade);
            context.oldGain = std::sqrt (1.0f - crossfade);
        }

        const float left = readLoopWithCrossfade (context, 0) * g;
        outLeft[n] += left;

        if (outRight != nullptr)
            outRight[n] += stereoLoop ? readLoopWithCrossfade (context, 1) * g : left;

        if (context.crossfading)
            crossfade = juce::jmin (1.0f, crossfade + crossfadeStep);

        position += step;

        // Lands on frame xf rather than 0, because the blend has already played the loop's
        // opening: with 1000 frames and xf 250, position 1000 becomes 250, just where the blend
        // ended.
        if (position >= frames)
            position -= frames - xf;
    }
}
