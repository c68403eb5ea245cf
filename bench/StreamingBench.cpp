// How many streams the streamer keeps fed from the page cache.
//
// 144 voices (every stream slot) each play their own sample file. All readers move ahead by half a
// second at a time and the benchmark waits until every stream holds the data a voice needs (its
// lookahead beyond the reader); frames published per second of wall time, divided by 48000, is the
// number of real-time streams at 48 kHz that the streamer can sustain. It should stay well above 144.

#include "BenchLibraries.h"
#include "sampler/StreamingManager.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    constexpr double outputRate = 48000.0;
    constexpr int numStreams = StreamingManager::numSlots;
    constexpr juce::int64 fileFrames = 192000; // 4 s per file
    constexpr juce::int64 readerStep = 24000;  // the readers jump 0.5 s at a time

    enum class FileKind
    {
        wav24,
        flac24
    };

    /** A decaying chord with a little noise, so that FLAC has realistic work to do. */
    void writeFile (const juce::File& file, FileKind kind, int seed)
    {
        file.deleteFile();
        std::unique_ptr<juce::AudioFormat> format;

        if (kind == FileKind::wav24)
            format = std::make_unique<juce::WavAudioFormat>();
        else
            format = std::make_unique<juce::FlacAudioFormat>();

        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), outputRate, 2, 24, {}, 0));

        if (writer == nullptr)
            return;

        stream.release();
        juce::Random random (seed);
        juce::AudioBuffer<float> block (2, 4800);
        const double f0 = 110.0 * std::pow (2.0, (seed % 48) / 12.0);

        for (juce::int64 start = 0; start < fileFrames; start += block.getNumSamples())
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto t = (double) (start + i) / outputRate;
                const auto envelope = std::exp (-1.5 * t);
                const auto tone = 0.4 * std::sin (juce::MathConstants<double>::twoPi * f0 * t)
                                  + 0.2 * std::sin (juce::MathConstants<double>::twoPi * f0 * 2.01 * t)
                                  + 0.1 * std::sin (juce::MathConstants<double>::twoPi * f0 * 3.02 * t);

                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, (float) (envelope * tone + 0.001 * (random.nextFloat() - 0.5f)));
            }

            writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
        }
    }

    struct Library
    {
        juce::File folder;
        std::vector<StreamSource> sources;
    };

    const Library& libraryOf (FileKind kind)
    {
        static Library libraries[2];
        auto& library = libraries[(int) kind];

        if (library.sources.empty())
        {
            // Under the run's temporary HOME, which the benchmark main removes at the end.
            library.folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                 .getNonexistentChildFile ("velmo-streaming-bench", "");
            library.folder.createDirectory();

            for (int i = 0; i < numStreams; ++i)
            {
                const auto file = library.folder.getChildFile ("note" + juce::String (i) + (kind == FileKind::wav24 ? ".wav" : ".flac"));
                writeFile (file, kind, i);

                // Read it once so that it sits in the page cache.
                juce::MemoryBlock bytes;
                file.loadFileAsData (bytes);

                StreamSource source;
                source.path = file.getFullPathName();
                source.sampleRate = outputRate;
                source.numChannels = 2;
                source.lengthInSamples = fileFrames;
                library.sources.push_back (source);
            }
        }

        return library;
    }

    void waitForAll (const std::vector<StreamSlot*>& slots, juce::int64 readPosition, juce::int64 lookahead)
    {
        const auto wanted = std::min (readPosition + lookahead, fileFrames);

        for (;;)
        {
            bool allFed = true;

            for (auto* slot : slots)
            {
                if (slot->writePos.load() < wanted)
                {
                    allFed = false;
                    slot->needsFill.store (true); // as a voice does after every block
                }
            }

            if (allFed)
                return;

            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    void streamerFill (benchmark::State& state, FileKind kind)
    {
        const auto& library = libraryOf (kind);
        StreamingManager manager;
        manager.prepare (outputRate);
        const auto lookahead = StreamingManager::lookaheadFrames (outputRate, 1.0, true);

        double framesDelivered = 0.0;
        double seconds = 0.0;

        for (auto _ : state)
        {
            const auto started = std::chrono::steady_clock::now();
            std::vector<StreamSlot*> slots;

            for (const auto& source : library.sources)
                slots.push_back (manager.acquireStream (source, 0, manager.getEpoch(), 1.0));

            // Every voice plays from its stream from the first frame on.
            for (juce::int64 r = 1; r < fileFrames; r += readerStep)
            {
                for (auto* slot : slots)
                {
                    slot->readPos.store (r);
                    slot->needsFill.store (true);
                }

                waitForAll (slots, r, lookahead);
            }

            for (auto* slot : slots)
            {
                framesDelivered += (double) slot->writePos.load();
                manager.releaseStream (slot);
            }

            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        }

        manager.stopStreamer();

        const auto framesPerSecond = framesDelivered / std::max (seconds, 1.0e-9);
        state.counters["frames_per_s"] = framesPerSecond;
        state.counters["streams_at_48k"] = framesPerSecond / outputRate;
        state.counters["times_144_streams"] = framesPerSecond / (outputRate * numStreams);
    }

    void BM_StreamerFill_Wav24 (benchmark::State& state) { streamerFill (state, FileKind::wav24); }
    void BM_StreamerFill_Flac24 (benchmark::State& state) { streamerFill (state, FileKind::flac24); }
}

BENCHMARK (BM_StreamerFill_Wav24)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (BenchLibraries::iterations (5));
BENCHMARK (BM_StreamerFill_Flac24)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (BenchLibraries::iterations (5));
