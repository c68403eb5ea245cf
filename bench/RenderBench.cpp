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
// bench-libraries/stress (about 330 MB) and reused, or taken from VELMO_BENCH_STRESS_LIBRARY when
// that names a folder.
//
// Counters:
//   realtime        seconds of audio per second of the block thread's CPU time (one core)
//   voices          mean number of sounding voices per block
//   streams         mean number of disk streams those voices read (three per voice when all play)
//   us_per_voice_s  microseconds of block-thread CPU per voice per second of audio
// The _wall variant measures elapsed time instead, which also holds the offline waits for the
// streamer thread (the disk and the decoder), so it shows whether the streamer keeps up. The
// WithEffects variant runs every stage of the finishing chain as well.
#include "BenchLibraries.h"
#include "core/MidiControllers.h"
#include "core/PluginSettings.h"
#include "sampler/PianoVoice.h"

#include <cstdlib>
#include <functional>

namespace
{
    juce::File stressLibrary()
    {
        static const juce::File folder = BenchLibraries::library ("stress", "VELMO_BENCH_STRESS_LIBRARY");
        return folder;
    }

    /** What runs beside the piano: nothing more, or the ambient generators at their heaviest
        (the pad looping forwards through its freezes with the "Dual Oct" shimmer, raindrops in
        eight lanes), with or without the eco mode. */
    enum class Beside
    {
        pianoOnly,
        ambient,
        ambientEco
    };

    /** `withEffects` runs every stage of the finishing chain; `configure` (may be empty) sets the
        processor up before it is prepared. */
    void renderFullPiano (benchmark::State& state, Beside beside = Beside::pianoOnly, bool withEffects = false,
                          const std::function<void (VelmoProcessor&)>& configure = {})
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

        if (beside != Beside::pianoOnly)
        {
            for (const auto& [id, value] : std::initializer_list<std::pair<const char*, const char*>> {
                     // clang-format off
                     { "padOn", "1" }, { "padShimmer", "1" }, { "padShimmerInterval", "Dual Oct" }, { "padWidth", "1" },
                     { "padMix", "0.5" }, { "raindropOn", "1" }, { "raindropMode", "Particles" },
                     { "raindropDensity", "1" }, { "raindropMelody", "1" }, { "raindropEvolve", "1" } })
                renderer.setParameter (id, value);
            // clang-format on

            // The loop starts recording at once and loops from the first second on.
            renderer.scheduleParameter (1.0, "padLoop", "1");
        }

        getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, beside == Beside::ambientEco);

        // Every stage of the finishing chain at work (the chain's own benchmark uses the same).
        if (withEffects)
            for (const auto* assignment : { "compOn=1", "satOn=1", "filterOn=1", "chorusOn=1", "delayOn=1", "reverbOn=1",
                                            "lofiOn=1", "tapeNoiseOn=1", "compThreshold=-20", "compRatio=4", "compMix=1", "satDrive=0.6",
                                            "satMix=1", "filterCutoff=3000", "filterReso=0.8", "chorusMix=0.5",
                                            "delaySync=1/8", "delayFeedback=0.6", "delayMix=0.4", "reverbSize=0.8",
                                            "reverbMix=0.3", "lofiAmount=1", "lofiHiss=0.6", "tapeNoise=0.6",
                                            "noiseFollow=0.5", "stereoWidth=0.75" })
            {
                const juce::String text (assignment);

                if (renderer.setParameter (text.upToFirstOccurrenceOf ("=", false, false),
                                           text.fromFirstOccurrenceOf ("=", false, false))
                        .failed())
                {
                    state.SkipWithError ("an effect parameter could not be set");
                    return;
                }
            }

        if (configure)
            configure (renderer.getProcessor());

        renderer.prepare (sampleRate, blockSize);

        auto& processor = renderer.getProcessor();
        {
            // The pedal goes down before the first note.
            juce::MidiBuffer pedal;
            juce::AudioBuffer<float> scratch (2, blockSize);
            pedal.addEvent (juce::MidiMessage::controllerEvent (1, MidiControllers::sustain, 127), 0);
            processor.processBlock (scratch, pedal);
        }

        // Half a second untimed (a second and a half with the pad, so that it loops): the voices
        // start and the streams fill.
        for (int b = 0; b < (int) ((beside == Beside::pianoOnly ? 0.5 : 1.5) * sampleRate / blockSize); ++b)
            renderer.renderNextBlock (blockSize);

        double voiceBlocks = 0.0, streamBlocks = 0.0;

        for (auto _ : state)
        {
            const auto& block = renderer.renderNextBlock (blockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0)[0]);

            int sounding = 0, streaming = 0;

            for (auto* voice : processor.sampler.getVoices())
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
        getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, false);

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

static void BM_RenderFullPiano (benchmark::State& state) { renderFullPiano (state); }
static void BM_RenderFullPiano_wall (benchmark::State& state) { renderFullPiano (state); }
static void BM_RenderFullPianoWithEffects (benchmark::State& state) { renderFullPiano (state, Beside::pianoOnly, true); }

BENCHMARK (BM_RenderFullPiano)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));
BENCHMARK (BM_RenderFullPiano_wall)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0))->UseRealTime();
BENCHMARK (BM_RenderFullPianoWithEffects)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));

// The same with the piano's colour and the nostalgia stage at work: una corda 1, tone 0.8, lid
// "Closed", felt on, warmth 0.5, nostalgia 1, and "sympatheticAmount" 0 or 1 (all 88 strings
// with the pedal down), in the normal or the eco mode (32 voices, lighter resonance).
static void BM_RenderFullPianoColoured (benchmark::State& state)
{
    const float sympathetic = (float) state.range (0);
    const bool eco = state.range (1) != 0;

    // clang-format off
    renderFullPiano (state, Beside::pianoOnly, false, [&] (VelmoProcessor& processor)
    {
        for (const auto& [id, value] : { std::pair { "unaCorda", 1.0f }, { "tone", 0.8f }, { "lidPosition", 2.0f },
                                         { "feltOn", 1.0f }, { "warmthMacro", 0.5f }, { "nostalgiaMacro", 1.0f },
                                         { "sympatheticAmount", sympathetic } })
        // clang-format on
        {
            auto* parameter = processor.parameters.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, eco);
    });
}

BENCHMARK (BM_RenderFullPianoColoured)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0))->ArgNames ({ "sympathetic", "eco" })->Args ({ 0, 0 })->Args ({ 1, 1 })->Args ({ 1, 0 });

// The same piano with the ambient generators at their heaviest beside it, and in the eco mode.
static void BM_RenderFullPianoAmbient (benchmark::State& state) { renderFullPiano (state, Beside::ambient); }
static void BM_RenderFullPianoAmbientEco (benchmark::State& state) { renderFullPiano (state, Beside::ambientEco); }

BENCHMARK (BM_RenderFullPianoAmbient)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));
BENCHMARK (BM_RenderFullPianoAmbientEco)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));
