/*
 * Reads an ambient loop from disk and conditions it for playback. loadNamedLoop tries the
 * preferred file and then other extensions, passing each to loadLoopBuffer, which decodes the
 * audio and runs the cleaning and levelling steps on it in place. Failure and a requested thread
 * stop both come back as a null pointer, so a partly read loop is never returned. The order of the
 * steps matters, as each relies on what the ones before it have done.
 */
#include "render/LoopLoading.h"

#include "sampler/LibraryLayout.h"
#include "sampler/SampleFileOpener.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace LoopLoading
{
    namespace
    {
        constexpr double silentLevel = 0.000001;
        constexpr double silentMedian = 1e-9;

        // Low rates get a fixed number of frames. Other rates get maxSeconds of audio, with the
        // rate capped at maxCountedRate so that very high rates cannot inflate the buffer.
        juce::int64 frameLimitFor (double rate)
        {
            if (rate < lowRateThreshold)
                return lowRateFrameLimit;

            return (juce::int64) (maxSeconds * std::min (rate, maxCountedRate));
        }
    }

    std::unique_ptr<LoopBuffer> loadLoopBuffer (const juce::File& file, juce::AudioFormatManager& formats,
                                                juce::Thread* thread, double ridingHeadroomDb, double highPassHz)
    {
        if (! LibraryLayout::isExistingFile (file))
            return {};

        const auto reader = SampleFileOpener::createReader (formats, file, SampleFileOpener::stopCheckOf (thread));

        if (reader == nullptr)
            return {};

        // A rate that is not a positive number would make every length test meaningless and the
        // player's step negative: such a file counts as unreadable.
        const double rate = reader->sampleRate;

        if (! std::isfinite (rate) || rate <= 0.0 || (double) reader->lengthInSamples < rate)
            return {};

        // Applying the limit to the 64-bit length before the cast keeps an overlong file from
        // overflowing the int; the rest of the file is left out.
        const auto frames = (int) std::min (reader->lengthInSamples, frameLimitFor (rate));
        // Channels beyond the second are ignored, and a reader that reports none is treated as
        // mono.
        const int channels = reader->numChannels == 0 ? 1 : (int) std::min (reader->numChannels, 2u);

        auto loop = std::make_unique<LoopBuffer>();
        loop->audio.setSize (channels, frames);
        loop->sampleRate = rate;

        // Reads about one second at a time so that a stop request is noticed between chunks
        // instead of after the whole file.
        const int chunk = std::max (1, (int) rate);

        for (int position = 0; position < frames; position += chunk)
        {
            if (thread != nullptr && thread->threadShouldExit())
                return {};

            float* destinations[2] = { loop->audio.getWritePointer (0, position),
                                       channels > 1 ? loop->audio.getWritePointer (1, position) : nullptr };

            if (! reader->read (destinations, channels, position, std::min (chunk, frames - position)))
                return {};
        }

        // Must come first: one NaN would make the sum in removeDc NaN and spread it over the whole
        // channel.
        silenceNonFinite (loop->audio);
        removeDc (loop->audio);

        if (highPassHz > 0.0)
            highPass (loop->audio, rate, highPassHz);

        if (ridingHeadroomDb > 0.0)
            rideLevelPeaks (loop->audio, rate, ridingHeadroomDb);

        // Comes last because the filter and the level riding both change the RMS and peak it
        // measures.
        normalise (loop->audio);
        return loop;
    }

    std::unique_ptr<LoopBuffer> loadNamedLoop (const juce::File& folder, const juce::String& name,
                                               const juce::String& preferredExtension,
                                               juce::AudioFormatManager& formats, juce::Thread* thread,
                                               double ridingHeadroomDb, double highPassHz)
    {
        const auto preferred = folder.getChildFile (name + preferredExtension);

        // A null result does not say why the load failed, so an unreadable file and a stop request
        // both fall through; the check in the loop below catches the stop.
        if (auto loop = loadLoopBuffer (preferred, formats, thread, ridingHeadroomDb, highPassHz))
            return loop;

        if (! LibraryLayout::isExistingFolder (folder))
            return {};

        auto candidates = folder.findChildFiles (juce::File::findFiles, false, name + ".*");
        // Directory listings come in no guaranteed order, so sorting by name makes the choice the
        // same on each run when several files match.
        std::sort (candidates.begin(), candidates.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

        for (const auto& candidate : candidates)
        {
            if (thread != nullptr && thread->threadShouldExit())
                return {};

            if (candidate == preferred)
                continue; // already tried

            if (auto loop = loadLoopBuffer (candidate, formats, thread, ridingHeadroomDb, highPassHz))
                return loop;
        }

        return {};
    }

    //==============================================================================
    void silenceNonFinite (juce::AudioBuffer<float>& audio)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            auto* data = audio.getWritePointer (c);

            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;
        }
    }

    void removeDc (juce::AudioBuffer<float>& audio)
    {
        const int frames = audio.getNumSamples();

        if (frames == 0)
            return;

        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            auto* data = audio.getWritePointer (c);
            // Summed in double, as a float total over a long loop would lose the small offset
            // being measured.
            double sum = 0.0;

            for (int i = 0; i < frames; ++i)
                sum += data[i];

            juce::FloatVectorOperations::add (data, (float) (-sum / frames), frames);
        }
    }

    void highPass (juce::AudioBuffer<float>& audio, double sampleRate, double cornerHz)
    {
        // A corner at or below zero, or at or above half the sample rate, has no valid design, so
        // the audio stays as it is.
        if (cornerHz <= 0.0 || cornerHz >= 0.5 * sampleRate)
            return;

        // Normalised by a0: { b0, b1, b2, 1, a1, a2 }
        const auto k = juce::dsp::IIR::ArrayCoefficients<double>::makeHighPass (sampleRate, cornerHz);

        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            auto* data = audio.getWritePointer (c);

            // Running the second-order filter twice doubles the slope to 24 dB per octave and puts
            // the corner at -6 dB instead of -3 dB.
            for (int pass = 0; pass < 2; ++pass)
            {
                // Fresh history for each pass and channel, so nothing leaks from one into another.
                double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    const double x = data[i];
                    const double y = k[0] * x + k[1] * x1 + k[2] * x2 - k[4] * y1 - k[5] * y2;
                    x2 = x1;
                    x1 = x;
                    y2 = y1;
                    y1 = y;
                    data[i] = (float) y;
                }
            }
        }
    }

    // Turns down passages that rise more than headroomDb above the loop's typical level and never
    // boosts. The envelope is complete before any gain is applied, so the gain does not influence
    // its own measurement.
    void rideLevelPeaks (juce::AudioBuffer<float>& audio, double sampleRate, double headroomDb)
    {
        const int frames = audio.getNumSamples();
        const int channels = audio.getNumChannels();
        const int window = std::max (1, (int) (ridingWindowSeconds * sampleRate));

        if (headroomDb <= 0.0 || channels == 0 || frames < 4 * window)
            return;

        // The 20 ms moving RMS of the channels' mean.
        std::vector<float> envelope ((size_t) frames);
        std::vector<double> power ((size_t) frames);
        double running = 0.0;

        for (int k = 0; k < frames; ++k)
        {
            double mean = 0.0;

            for (int c = 0; c < channels; ++c)
                mean += audio.getSample (c, k);

            mean /= channels;
            power[(size_t) k] = mean * mean;
            running += power[(size_t) k];

            // Keeps the running sum over the last `window` samples by dropping the one that just
            // left, which avoids summing the window anew for each frame.
            if (k >= window)
                running -= power[(size_t) (k - window)];

            // Rounding in the add and subtract can push the sum slightly below zero, where the
            // square root would be NaN. While the window is still filling, only the k + 1 samples
            // seen so far are averaged.
            envelope[(size_t) k] = (float) std::sqrt (std::max (0.0, running) / std::min (window, k + 1));
        }

        // Its median over 1 ms steps.
        const int hop = std::max (1, (int) (ridingHopSeconds * sampleRate));
        std::vector<float> samples;
        samples.reserve ((size_t) (frames / hop + 1));

        for (int k = 0; k < frames; k += hop)
            samples.push_back (envelope[(size_t) k]);

        const auto middle = samples.begin() + (std::ptrdiff_t) (samples.size() / 2);
        // Only the middle element has to be in its sorted place, which is cheaper than a full
        // sort. For an even count this is the upper of the two middle values.
        std::nth_element (samples.begin(), middle, samples.end());
        const double median = *middle;

        // With a median of nearly nothing the ceiling would be near zero too, and the few audible
        // parts would be muted.
        if (median <= silentMedian)
            return;

        const double ceiling = median * std::pow (10.0, headroomDb / 20.0);
        const double attack = std::exp (-1.0 / (ridingAttackSeconds * sampleRate));
        const double release = std::exp (-1.0 / (ridingReleaseSeconds * sampleRate));
        double gain = 1.0;

        for (int k = 0; k < frames; ++k)
        {
            // With a median of 0.1 and 6 dB of headroom the ceiling is about 0.2, so an envelope
            // of 0.4 asks for a gain of about 0.5. Anything under the ceiling asks for 1.
            const double desired = std::min (1.0, ceiling / std::max (silentMedian, (double) envelope[(size_t) k]));
            // The attack time applies while the gain has to fall and the release time while it
            // recovers.
            const double e = gain > desired ? attack : release;
            gain = gain * e + desired * (1.0 - e);

            // One gain for all channels keeps the stereo balance unchanged.
            for (int c = 0; c < channels; ++c)
                audio.getWritePointer (c)[k] *= (float) gain;
        }
    }

    void normalise (juce::AudioBuffer<float>& audio)
    {
        const int frames = audio.getNumSamples();
        const int channels = audio.getNumChannels();

        if (frames == 0 || channels == 0)
            return;

        double sumOfSquares = 0.0;
        float peak = 0.0f;

        for (int c = 0; c < channels; ++c)
        {
            const auto* data = audio.getReadPointer (c);

            for (int i = 0; i < frames; ++i)
            {
                sumOfSquares += (double) data[i] * data[i];
                peak = std::max (peak, std::abs (data[i]));
            }
        }

        const double rms = std::sqrt (sumOfSquares / ((double) channels * frames));

        // Near silence is left alone, as the division below would blow it up into loud noise.
        if (rms <= silentLevel)
            return;

        double gain = targetRms / rms;

        if (peak > silentLevel)
            gain = std::min (gain, peakLimit / peak);

        audio.applyGain ((float) gain);
    }
}
