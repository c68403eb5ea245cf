#include "sampler/PianoSound.h"

#include "sampler/FlacFileReader.h"
#include "sampler/SampleSanitiser.h"

#include <cmath>
#include <cstring>

namespace
{
    /** The start of a FLAC file decoded straight into the buffer, its channels laid out as
        AudioFormatReader::read lays them: a buffer of at most two channels takes the file's first
        (and, when `useRight`, its second) channel, a wider one the file's channels in order; a buffer
        channel the file has no channel for repeats the last one read (the first, for at most two). */
    bool readFlacStart (FlacFileReader& reader, juce::AudioBuffer<float>& buffer, int frames, bool useRight)
    {
        const int channels = buffer.getNumChannels();
        const int read = channels <= 2 && ! useRight ? 1 : juce::jmin (channels, (int) reader.numChannels);
        auto* const* data = buffer.getArrayOfWritePointers();

        if (! reader.readFloats (data, read, 0, frames))
            return false;

        const int repeated = channels <= 2 ? 0 : read - 1;

        for (int c = read; c < channels; ++c)
            std::memcpy (data[c], data[repeated], (size_t) frames * sizeof (float));

        return true;
    }
}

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

void PianoSound::readStart (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int channels, int frames, bool useRight,
                            SampleArena* memory)
{
    if (memory != nullptr)
        memory->place (buffer, channels, frames);
    else
        buffer.setSize (channels, frames);

    auto* flac = dynamic_cast<FlacFileReader*> (&reader);
    const bool ok = frames > 0 && (flac != nullptr ? readFlacStart (*flac, buffer, frames, useRight) : reader.read (&buffer, 0, frames, 0, true, useRight));

    if (! ok)
    {
        buffer.clear(); // a reader that fails has written nothing
        return;
    }

    SampleSanitiser::clean (reader, buffer, frames);
}

void PianoSound::loadMic (MicId mic, juce::AudioFormatReader& reader, bool monoLeft)
{
    const auto m = (size_t) mic;
    const int frames = framesWithin (reader.lengthInSamples, reader.sampleRate, maxLoadSeconds);
    const int channels = monoLeft ? 1 : channelsOf (reader);

    readStart (reader, micBuffer[m], channels, frames, ! monoLeft, arena.get());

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

    readStart (reader, micBuffer[m], channels, preload, channels > 1, arena.get());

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

    // The running energy E of the per-frame channel mean gives any window's energy as one
    // subtraction. Only windows starting every 8 frames are looked at, so E is kept only where one
    // of them starts (then replaced by the window's energy once E reaches its end).
    const int numWindows = (frames - window) / 8 + 1;
    juce::HeapBlock<double> energies ((size_t) numWindows);
    const float* const* data = buffer.getArrayOfReadPointers();
    double running = 0.0;

    for (int i = 0;; ++i)
    {
        if ((i & 7) == 0 && (i >> 3) < numWindows)
            energies[i >> 3] = running;

        if (const int start = i - window; start >= 0 && (start & 7) == 0)
        {
            energies[start >> 3] = running - energies[start >> 3];

            if ((start >> 3) == numWindows - 1)
                break; // the last window ends here, at or before the last frame
        }

        float sum = 0.0f;

        for (int c = 0; c < channels; ++c)
            sum += data[c][i];

        const float mean = sum / (float) channels;
        running = running + (double) mean * (double) mean;
    }

    double peak = 0.0;

    for (int w = 0; w < numWindows; ++w)
        peak = juce::jmax (peak, energies[w]);

    if (peak <= 1.0e-18)
        return;

    for (int w = 0; w < numWindows; ++w)
    {
        if (energies[w] >= 0.01 * peak)
        {
            onset[m] = w * 8;
            return;
        }
    }
}
