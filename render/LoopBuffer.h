#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A loaded ambient loop: one or two channels of at least one second, at the file's rate.
    Made by a loader thread and handed to a LoopPlayer, which then owns it. */
struct LoopBuffer
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
};
