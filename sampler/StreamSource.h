#pragma once

#include <juce_core/juce_core.h>

/** What a voice needs to stream one microphone of a sound from disk: the sample file and how
    much of it may be streamed. Filled when the sound is loaded and handed to
    StreamingManager::acquireStream when a note starts. */
struct StreamSource
{
    juce::String path;               // full path of the sample file
    double sampleRate = 96000.0;     // the file's own rate
    juce::int32 numChannels = 2;     // the file's channel count as loaded (1 to 8)
    juce::int64 lengthInSamples = 0; // frames that may be streamed; 0 means nothing to stream
};
