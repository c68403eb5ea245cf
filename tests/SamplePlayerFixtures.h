#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <utility>

/** What the tests of the sample players (mechanical noises, felt, release samples, movement
    loops) share: source buffers of known content, one rendered block, and a set handed over as
    the loader and the audio thread do it. */
namespace SamplePlayerFixtures
{
    constexpr double rate = 48000.0;

    /** A buffer whose channel c, frame i holds fill (c, i). */
    inline juce::AudioBuffer<float> makeBuffer (int channels, int frames, const std::function<float (int, int)>& fill)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, fill (c, i));

        return buffer;
    }

    inline juce::AudioBuffer<float> constant (int channels, int frames, float value)
    {
        return makeBuffer (channels, frames, [value] (int, int) { return value; });
    }

    inline juce::AudioBuffer<float> render (std::function<void (juce::AudioBuffer<float>&)> renderInto, int frames = 512, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, frames);
        out.clear();
        renderInto (out);
        return out;
    }

    template <typename Player, typename Set>
    void publishAndAdopt (Player& player, std::unique_ptr<Set> set)
    {
        player.publish (std::move (set));
        player.adoptPending();
    }
}
