/*
 * Computes a gain per microphone that brings each sustain-pedal recording to the loudness of the
 * normal recording with exactly the same note and velocity. The pass indexes the normal sounds
 * first, then looks up each pedal sound in that index and writes its micGain. Two buffers are
 * compared by RMS over equally long windows that start at each one's own onset, so differing
 * lead-in silence does not count. Where no comparison is possible, the gain already set stays.
 */
#include "sampler/LevelMatcher.h"

#include "sampler/LibraryLayout.h"

#include <cmath>
#include <map>

namespace
{
    /** First frame at which any channel reaches 5 % of the buffer's peak; none for a short or silent buffer. */
    std::optional<int> levelOnset (const juce::AudioBuffer<float>& buffer)
    {
        if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 256)
            return std::nullopt;

        const float peak = LevelMatcher::peakOf (buffer);

        if (! (peak > 1.0e-6f))
            return std::nullopt;

        const float threshold = 0.05f * peak;

        // Frames form the outer loop so that the earliest frame on any channel wins, not the first
        // channel's onset.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                if (std::abs (buffer.getSample (c, i)) >= threshold)
                    return i;

        return std::nullopt;
    }

    // Dividing by frames times channels makes mono and stereo buffers comparable. Needs at least
    // one channel, frames above 0 and start + frames within the buffer.
    double rmsFrom (const juce::AudioBuffer<float>& buffer, int start, int frames)
    {
        double sum = 0.0;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float* data = buffer.getReadPointer (c, start);

            for (int i = 0; i < frames; ++i)
                sum += (double) data[i] * (double) data[i];
        }

        return std::sqrt (sum / ((double) frames * (double) buffer.getNumChannels()));
    }
}

//==============================================================================
float LevelMatcher::peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    return peak;
}

std::optional<float> LevelMatcher::levelMatchGain (const juce::AudioBuffer<float>& pedal, const juce::AudioBuffer<float>& normal)
{
    const auto pedalOnset = levelOnset (pedal);
    const auto normalOnset = levelOnset (normal);

    if (! normalOnset.has_value() || ! pedalOnset.has_value())
        return std::nullopt;

    // With 49000 frames left after one onset and 29500 after the other, both windows get 29500.
    const int n = juce::jmin (pedal.getNumSamples() - *pedalOnset, normal.getNumSamples() - *normalOnset);

    if (n < 256)
        return std::nullopt;

    const int window = juce::jmin (n, 38400);
    const double rmsNormal = rmsFrom (normal, *normalOnset, window);
    const double rmsPedal = rmsFrom (pedal, *pedalOnset, window);

    // A NaN fails these comparisons too, and the division below never sees a zero.
    if (! (rmsNormal > 1.0e-6 && rmsPedal > 1.0e-6))
        return std::nullopt;

    // RMS values 0.1 and 0.05 give a gain of 2; 0.5 and 0.1 would give 5 and are held at 4.
    return juce::jlimit (0.05f, 4.0f, (float) (rmsNormal / rmsPedal));
}

void LevelMatcher::matchSustainPedalLevels (const SoundArray& sounds)
{
    std::map<std::pair<int, int>, PianoSound*> normals;

    for (auto* s : sounds)
        if (auto* sound = dynamic_cast<PianoSound*> (s))
            if (sound->bank == (int) SampleBank::normal && sound->roundRobin == 1)
                normals[{ sound->note, sound->velocity }] = sound; // a later duplicate wins

    for (auto* s : sounds)
    {
        auto* pedal = dynamic_cast<PianoSound*> (s);

        if (pedal == nullptr || pedal->bank != (int) SampleBank::sustainpedal)
            continue;

        const auto found = normals.find ({ pedal->note, pedal->velocity });

        if (found == normals.end())
            continue;

        for (size_t m = 0; m < (size_t) PianoSound::numMics; ++m)
        {
            if (! pedal->hasMic[m] || ! found->second->hasMic[m])
                continue;

            if (const auto gain = levelMatchGain (pedal->micBuffer[m], found->second->micBuffer[m]))
                pedal->micGain[m] = *gain;
        }
    }
}
