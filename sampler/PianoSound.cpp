#include "sampler/PianoSound.h"

#include "sampler/SampleSanitiser.h"

#include <cmath>
#include <vector>

PianoSound::PianoSound (const juce::String& soundName,
                        juce::AudioFormatReader* closeReader,
                        juce::AudioFormatReader* overheadReader,
                        juce::AudioFormatReader* roomReader,
                        int midiNote, int low, int high, int lowVel, int highVel)
    : name (soundName), note (midiNote), keyLow (low), keyHigh (high), velLow (lowVel), velHigh (highVel)
{
    if (closeReader != nullptr)
    {
        loadMic (MicId::close, *closeReader, false);
        sourceRate = closeReader->sampleRate;
        firstMic = (int) MicId::close;
    }

    if (overheadReader != nullptr)
    {
        loadMic (MicId::overhead, *overheadReader, false);

        if (! hasMic[(size_t) MicId::close])
        {
            sourceRate = overheadReader->sampleRate;
            firstMic = (int) MicId::overhead;
        }
    }

    if (roomReader != nullptr)
    {
        loadMic (MicId::room, *roomReader, false);

        if (! hasMic[(size_t) MicId::close] && ! hasMic[(size_t) MicId::overhead])
        {
            sourceRate = roomReader->sampleRate;
            firstMic = (int) MicId::room;
        }
    }

    micCount = (int) hasMic[0] + (int) hasMic[1] + (int) hasMic[2];

    if (micCount == 0)
    {
        keyLow = 128; // answers no note
        keyHigh = 0;
    }
}

double PianoSound::clampedRate (double rate) noexcept
{
    if (! (rate >= 8000.0)) // also catches a rate that is not a number
        return 8000.0;

    return juce::jmin (rate, 384000.0);
}

int PianoSound::framesWithin (juce::int64 fileLength, double rate, double seconds) noexcept
{
    const auto limit = (juce::int64) (clampedRate (rate) * seconds);
    return (int) juce::jlimit ((juce::int64) 0, limit, fileLength);
}

int PianoSound::channelsOf (const juce::AudioFormatReader& reader) noexcept
{
    return juce::jlimit (1, maxChannels, (int) reader.numChannels);
}

void PianoSound::loadMic (MicId mic, juce::AudioFormatReader& reader, bool monoLeft)
{
    const auto m = (size_t) mic;
    const int frames = framesWithin (reader.lengthInSamples, reader.sampleRate, maxLoadSeconds);
    const int channels = monoLeft ? 1 : channelsOf (reader);

    micBuffer[m].setSize (channels, frames);
    micBuffer[m].clear();

    if (frames > 0)
    {
        reader.read (&micBuffer[m], 0, frames, 0, true, ! monoLeft);
        SampleSanitiser::clean (reader, micBuffer[m], frames);
    }

    micLength[m] = frames;
    hasMic[m] = true;

    if (! monoLeft && reader.numChannels >= 2)
        stereo = true;

    detectOnset (mic, reader.sampleRate);
}

void PianoSound::preloadMic (MicId mic, const juce::String& path, juce::AudioFormatReader& reader)
{
    const auto m = (size_t) mic;
    const int total = framesWithin (reader.lengthInSamples, reader.sampleRate, maxStreamSeconds);
    const int preload = juce::jmin (total, preloadFrames);
    const int channels = channelsOf (reader);

    micBuffer[m].setSize (channels, preload);
    micBuffer[m].clear();

    if (preload > 0)
    {
        reader.read (&micBuffer[m], 0, preload, 0, true, channels > 1);
        SampleSanitiser::clean (reader, micBuffer[m], preload);
    }

    hasMic[m] = true;

    if (channels > 1)
        stereo = true;

    detectOnset (mic, reader.sampleRate);

    micStreamed[m] = true;
    micStream[m].path = path;
    micStream[m].sampleRate = reader.sampleRate;
    micStream[m].numChannels = channels;
    micStream[m].lengthInSamples = total;
    micLength[m] = total;
    sourceRate = reader.sampleRate;
}

void PianoSound::detectOnset (MicId mic, double rate)
{
    const auto m = (size_t) mic;
    onset[m] = -1;

    const int window = std::isfinite (rate) ? juce::jmax (8, (int) juce::jlimit (0.0, 1.0e7, rate * 0.001)) : 8;
    const auto& buffer = micBuffer[m];
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();

    if (channels < 1 || frames < 2 * window)
        return;

    // Running energy of the per-frame channel mean, so any window's energy is one subtraction.
    std::vector<double> energy ((size_t) frames + 1);
    energy[0] = 0.0;

    for (int i = 0; i < frames; ++i)
    {
        float sum = 0.0f;

        for (int c = 0; c < channels; ++c)
            sum += buffer.getSample (c, i);

        const float mean = sum / (float) channels;
        energy[(size_t) i + 1] = energy[(size_t) i] + (double) mean * (double) mean;
    }

    const auto windowEnergy = [&] (int k) { return energy[(size_t) (k + window)] - energy[(size_t) k]; };

    double peak = 0.0;

    for (int k = 0; k + window <= frames; k += 8)
        peak = juce::jmax (peak, windowEnergy (k));

    if (peak <= 1.0e-18)
        return;

    for (int k = 0; k + window <= frames; k += 8)
    {
        if (windowEnergy (k) >= 0.01 * peak)
        {
            onset[m] = k;
            return;
        }
    }
}
