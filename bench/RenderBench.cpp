#include <benchmark/benchmark.h>

#include "OfflineRenderer.h"

// The processor's block processing at 48 kHz / 256 samples with no notes: the floor under every
// other render measurement. Items are samples; "realtime" is seconds of audio per second of CPU.
static void BM_RenderSilence (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    OfflineRenderer renderer;
    renderer.waitForLibraryLoad();
    renderer.prepare (sampleRate, blockSize);

    for (auto _ : state)
    {
        const auto& block = renderer.renderNextBlock (blockSize);
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
    }

    renderer.release();

    const auto samples = (double) state.iterations() * blockSize;
    state.SetItemsProcessed ((int64_t) samples);
    state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

BENCHMARK (BM_RenderSilence)->Unit (benchmark::kMicrosecond);

//==============================================================================
// The full piano: the `stress` library (88 keys x 8 velocities x 2 round robins, three
// microphones, natural lengths), 48 notes struck with the sustain pedal down and struck again
// every two seconds so that all 48 voices keep sounding and streaming every microphone from disk,
// rendered offline at 48 kHz / 256 samples.
//
// The library is generated once by tools/make-test-library into the build folder's
// bench-libraries/stress (about 360 MB) and reused, or taken from VELMO_BENCH_STRESS_LIBRARY when
// that names a folder.
//
// Counters:
//   realtime        seconds of audio per second of the block thread's CPU time (one core)
//   voices          mean number of sounding voices per block
//   streams         mean number of disk streams those voices read (three per voice when all play)
//   us_per_voice_s  microseconds of block-thread CPU per voice per second of audio
// The _wall variant measures elapsed time instead, which also holds the offline waits for the
// streamer thread (the disk and the decoder), so it shows whether the streamer keeps up.
#include "BenchLibraries.h"
#include "core/MidiControllers.h"
#include "sampler/PianoVoice.h"

#include <cstdlib>

namespace
{
    juce::File stressLibrary()
    {
        static const juce::File folder = BenchLibraries::library ("stress", "VELMO_BENCH_STRESS_LIBRARY");
        return folder;
    }

    void renderFullPiano (benchmark::State& state)
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 256;
        constexpr int numNotes = 48;
        constexpr double restrikeSeconds = 2.0;
        constexpr double eventSeconds = 3600.0;

        const auto library = stressLibrary();

        if (! library.getChildFile ("normal").isDirectory())
        {
            state.SkipWithError ("no stress library: the generator failed, or VELMO_BENCH_STRESS_LIBRARY names no library");
            return;
        }

        OfflineRenderer renderer;
        renderer.setLibraryFolder (library);
        renderer.setSeed (1);

        if (! renderer.waitForLibraryLoad (1800000))
        {
            state.SkipWithError ("the stress library did not load");
            return;
        }

        // Sustain pedal down for the whole render, 48 keys from C2 up, struck again and again.
        std::vector<OfflineRenderer::Note> notes;

        for (double t = 0.0; t < eventSeconds; t += restrikeSeconds)
            for (int k = 0; k < numNotes; ++k)
                notes.push_back ({ 36 + k, 50 + (k * 37) % 70, t + k * 0.001, restrikeSeconds * 0.5 });

        renderer.addNotes (notes);
        renderer.prepare (sampleRate, blockSize);

        auto& processor = renderer.getProcessor();
        {
            // The pedal goes down before the first note.
            juce::MidiBuffer pedal;
            juce::AudioBuffer<float> scratch (2, blockSize);
            pedal.addEvent (juce::MidiMessage::controllerEvent (1, MidiControllers::sustain, 127), 0);
            processor.processBlock (scratch, pedal);
        }

        // Half a second untimed: the voices start and the streams fill.
        for (int b = 0; b < (int) (0.5 * sampleRate / blockSize); ++b)
            renderer.renderNextBlock (blockSize);

        double voiceBlocks = 0.0, streamBlocks = 0.0;

        for (auto _ : state)
        {
            const auto& block = renderer.renderNextBlock (blockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0)[0]);

            int sounding = 0, streaming = 0;

            for (auto* voice : processor.sampler.voices)
            {
                if (voice != nullptr && voice->isVoiceActive())
                {
                    ++sounding;

                    for (int m = 0; m < PianoVoice::numMics; ++m)
                        streaming += voice->hasStream (m) ? 1 : 0;
                }
            }

            voiceBlocks += sounding;
            streamBlocks += streaming;
        }

        renderer.release();

        const auto samples = (double) state.iterations() * blockSize;
        const double meanVoices = state.iterations() > 0 ? voiceBlocks / (double) state.iterations() : 0.0;
        state.SetItemsProcessed ((int64_t) samples);
        state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
        state.counters["voices"] = meanVoices;
        state.counters["streams"] = state.iterations() > 0 ? streamBlocks / (double) state.iterations() : 0.0;
        // Measured time / (voice-seconds of audio), in microseconds.
        state.counters["us_per_voice_s"] = benchmark::Counter ((samples / sampleRate) * meanVoices / 1.0e6,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

static void BM_RenderFullPiano (benchmark::State& state)      { renderFullPiano (state); }
static void BM_RenderFullPiano_wall (benchmark::State& state) { renderFullPiano (state); }

BENCHMARK (BM_RenderFullPiano)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));
BENCHMARK (BM_RenderFullPiano_wall)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0))->UseRealTime();
