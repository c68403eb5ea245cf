#include <benchmark/benchmark.h>

#include "OfflineRenderer.h"
#include "tests/PianoVoiceTestAccess.h"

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
#include "render/TexturePlayer.h"
#include "sampler/PianoVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{
    /** What runs beside the piano: nothing more, or the ambient generators at their heaviest
        (the pad looping forwards through its freezes with the "Dual Oct" shimmer, raindrops in
        eight lanes), with or without the eco mode. */
    enum class Beside
    {
        pianoOnly,
        ambient,
        ambientEco
    };

    /** Sets parameters from "id=value" texts; false when one cannot be set. */
    bool setAll (OfflineRenderer& renderer, std::initializer_list<const char*> assignments)
    {
        for (const auto* assignment : assignments)
        {
            const juce::String text (assignment);

            if (renderer.setParameter (text.upToFirstOccurrenceOf ("=", false, false), text.fromFirstOccurrenceOf ("=", false, false))
                    .failed())
                return false;
        }

        return true;
    }

    /** The atmosphere bed, the texture notes the keys start and the room's noise loop, from the
        library that stressWithAmbience() makes. */
    constexpr std::initializer_list<const char*> ambienceSettings {
        "atmosBed=iltarusko", "atmosLevel=0.8", "textureSet=usva", "textureLevel=0.8", "textureIntensity=1",
        "ambientNoise=0.5", "ambientNoiseOn=1"
    };

    /** `withEffects` runs every stage of the finishing chain; `withAmbience` plays the bed, the
        textures and the noise loops as well; `configure` (may be empty) sets the processor up
        before it is prepared. */
    void renderFullPiano (benchmark::State& state, Beside beside = Beside::pianoOnly, bool withEffects = false,
                          const std::function<void (VelmoProcessor&)>& configure = {}, bool withAmbience = false)
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 256;
        constexpr int numNotes = 48;
        constexpr double restrikeSeconds = 2.0;
        constexpr double eventSeconds = 3600.0;

        const auto library = withAmbience ? BenchLibraries::stressWithAmbience() : BenchLibraries::stress();

        if (! library.getChildFile ("normal").isDirectory())
        {
            state.SkipWithError ("no stress library: the generator failed, or VELMO_BENCH_STRESS_LIBRARY names no library");
            return;
        }

        OfflineRenderer renderer;
        renderer.setLibraryFolder (library);
        renderer.setSeed (1);

        // The bed and the texture set load with the library.
        if (withAmbience && ! setAll (renderer, ambienceSettings))
        {
            state.SkipWithError ("an ambience parameter could not be set");
            return;
        }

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
        if (withEffects
            && ! setAll (renderer, { "compOn=1", "satOn=1", "filterOn=1", "chorusOn=1", "delayOn=1", "reverbOn=1",
                                     "lofiOn=1", "tapeNoiseOn=1", "compThreshold=-20", "compRatio=4", "compMix=1", "satDrive=0.6",
                                     "satMix=1", "filterCutoff=3000", "filterReso=0.8", "chorusMix=0.5",
                                     "delaySync=1/8", "delayFeedback=0.6", "delayMix=0.4", "reverbSize=0.8",
                                     "reverbMix=0.3", "lofiAmount=1", "lofiHiss=0.6", "tapeNoise=0.6",
                                     "noiseFollow=0.5", "stereoWidth=0.75" }))
        {
            state.SkipWithError ("an effect parameter could not be set");
            return;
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

        // What the ambience is to play must have arrived by now.
        if (withAmbience && (! processor.bedLoop.holdsLoop() || processor.texturePlayer.getCurrentSet() == nullptr))
        {
            state.SkipWithError ("the atmosphere bed or the texture set did not load");
            return;
        }

        double voiceBlocks = 0.0, streamBlocks = 0.0, textureBlocks = 0.0;

        for (auto _ : state)
        {
            const auto& block = renderer.renderNextBlock (blockSize);
            benchmark::DoNotOptimize (block.getReadPointer (0)[0]);

            int sounding = 0, streaming = 0;

            for (int v = 0; v < SamplerEngine::numVoices; ++v)
            {
                const auto* voice = processor.sampler.getVoice (v);

                if (voice != nullptr && voice->isVoiceActive())
                {
                    ++sounding;

                    for (int m = 0; m < PianoVoice::numMics; ++m)
                        streaming += PianoVoiceTestAccess::hasStream (*voice, m) ? 1 : 0;
                }
            }

            voiceBlocks += sounding;
            streamBlocks += streaming;

            if (withAmbience)
                for (int t = 0; t < TexturePlayer::numSlots; ++t)
                    textureBlocks += processor.texturePlayer.getSlot (t).active ? 1.0 : 0.0;
        }

        renderer.release();
        getPluginSettings().setValue (PluginSettings::cpuEcoModeKey, false);

        const auto samples = (double) state.iterations() * blockSize;
        const double meanVoices = state.iterations() > 0 ? voiceBlocks / (double) state.iterations() : 0.0;
        state.SetItemsProcessed ((int64_t) samples);
        state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
        state.counters["voices"] = meanVoices;
        state.counters["streams"] = state.iterations() > 0 ? streamBlocks / (double) state.iterations() : 0.0;

        if (withAmbience)
            state.counters["texture_notes"] = state.iterations() > 0 ? textureBlocks / (double) state.iterations() : 0.0;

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
namespace
{
    std::function<void (VelmoProcessor&)> coloured (float sympathetic, bool eco)
    {
        // clang-format off
        return [=] (VelmoProcessor& processor)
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
        };
    }
}

static void BM_RenderFullPianoColoured (benchmark::State& state)
{
    renderFullPiano (state, Beside::pianoOnly, false, coloured ((float) state.range (0), state.range (1) != 0));
}

BENCHMARK (BM_RenderFullPianoColoured)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0))->ArgNames ({ "sympathetic", "eco" })->Args ({ 0, 0 })->Args ({ 1, 1 })->Args ({ 1, 0 });

// The coloured piano (no sympathetic strings, normal mode) into every stage of the finishing chain.
static void BM_RenderFullPianoColouredWithEffects (benchmark::State& state)
{
    renderFullPiano (state, Beside::pianoOnly, true, coloured (0.0f, false));
}

BENCHMARK (BM_RenderFullPianoColouredWithEffects)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));

// The same piano with the ambient generators at their heaviest beside it, and in the eco mode.
static void BM_RenderFullPianoAmbient (benchmark::State& state) { renderFullPiano (state, Beside::ambient); }
static void BM_RenderFullPianoAmbientEco (benchmark::State& state) { renderFullPiano (state, Beside::ambientEco); }

BENCHMARK (BM_RenderFullPianoAmbient)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));
BENCHMARK (BM_RenderFullPianoAmbientEco)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));

// Every stage at once, the heaviest the instrument gets: the full piano coloured in the normal
// mode with all 88 sympathetic strings (pedal down), the pad at its heaviest and the raindrops in
// eight lanes, the textures the keys start, the atmosphere bed, the room's noise loop, the
// nostalgia stage and every stage of the finishing chain. The library is the stress library's
// banks with the demo library's ambient content beside them. "texture_notes" is the mean number
// of sounding texture notes per block.
static void BM_RenderEveryStage (benchmark::State& state)
{
    renderFullPiano (state, Beside::ambient, true, coloured (1.0f, false), true);
}

BENCHMARK (BM_RenderEveryStage)->Unit (benchmark::kMicrosecond)->MinTime (BenchLibraries::minTime (5.0));

//==============================================================================
// A dense piece rendered offline as velmo-render renders it: a standard MIDI file (format 0, 480
// ticks a quarter at 120 BPM) with 12 notes a second, note i on key 28 + (37 i mod 67) at velocity
// 30 + (53 i mod 90), held 0.3 s x (1 + (29 i mod 10)), and the sustain pedal down 3.5 s of every
// 4 (the pattern scripts/compare-peers plays through velmo-render and fluidsynth), through the
// stress library at 48 kHz / 256 samples with seed 1, to 2 s past the last event. Each iteration
// prepares, renders the whole piece and releases, in elapsed time: the waits for the streamer
// count. The piece lasts 60 s (a smoke run: 2 s, as dense).
//
// Counters:
//   realtime         seconds of audio per elapsed second of the whole render
//   blocks_realtime  the same over the block processing alone (velmo-render --stats' figure)
//   notes            notes in the piece
namespace
{
    constexpr int denseNotesPerSecond = 12;
    constexpr double densePedalPeriod = 4.0, densePedalDown = 3.5;
    constexpr int denseTicksPerSecond = 960; // 480 a quarter at 120 BPM

    /** Writes the dense piece into `file`; returns its number of notes. */
    int writeDenseMidi (const juce::File& file, double pieceSeconds)
    {
        const auto tick = [] (double seconds) { return (double) std::llround (seconds * denseTicksPerSecond); };

        struct Event
        {
            double tick;
            int order; // at one tick, releases come before presses
            juce::MidiMessage message;
        };

        std::vector<Event> events;
        const int numNotes = (int) (pieceSeconds * denseNotesPerSecond);

        for (int i = 0; i < numNotes; ++i)
        {
            const int key = 28 + (37 * i) % 67, velocity = 30 + (53 * i) % 90;
            const double start = (double) i / denseNotesPerSecond, length = 0.3 * (1 + (29 * i) % 10);
            events.push_back ({ tick (start), 1, juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity) });
            events.push_back ({ tick (start + length), 0, juce::MidiMessage::noteOff (1, key, (juce::uint8) 0) });
        }

        for (double t = 0.0; t < pieceSeconds; t += densePedalPeriod)
        {
            events.push_back ({ tick (t), 1, juce::MidiMessage::controllerEvent (1, MidiControllers::sustain, 127) });
            events.push_back ({ tick (t + densePedalDown), 0, juce::MidiMessage::controllerEvent (1, MidiControllers::sustain, 0) });
        }

        std::stable_sort (events.begin(), events.end(),
                          [] (const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);

        for (const auto& e : events)
            track.addEvent (e.message, e.tick);

        juce::MidiFile midiFile;
        midiFile.setTicksPerQuarterNote (denseTicksPerSecond / 2);
        midiFile.addTrack (track);
        file.deleteFile();
        juce::FileOutputStream out (file);
        return out.openedOk() && midiFile.writeTo (out, 0) ? numNotes : 0;
    }
}

static void BM_RenderDenseMidi (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    const double pieceSeconds = BenchLibraries::isSmokeRun() ? 2.0 : 60.0;

    const auto library = BenchLibraries::stress();

    if (! library.getChildFile ("normal").isDirectory())
    {
        state.SkipWithError ("no stress library: the generator failed, or VELMO_BENCH_STRESS_LIBRARY names no library");
        return;
    }

    const juce::TemporaryFile midiFile (".mid");
    const int numNotes = writeDenseMidi (midiFile.getFile(), pieceSeconds);

    OfflineRenderer renderer;
    renderer.setLibraryFolder (library);
    renderer.setSeed (1);

    if (numNotes == 0 || renderer.loadMidiFile (midiFile.getFile()).failed())
    {
        state.SkipWithError ("the dense MIDI file could not be written or read");
        return;
    }

    if (! renderer.waitForLibraryLoad (1800000))
    {
        state.SkipWithError ("the stress library did not load");
        return;
    }

    // As velmo-render: to 2 s past the last event.
    const auto numSamples = (juce::int64) std::llround ((renderer.getEventsEndSeconds() + 2.0) * sampleRate);
    double elapsed = 0.0, blockSeconds = 0.0;

    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        OfflineRenderer::Stats stats;
        renderer.prepare (sampleRate, blockSize);
        const auto rendered = renderer.render (numSamples, nullptr, &stats);
        renderer.release();
        elapsed += (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
        blockSeconds += stats.totalSeconds;

        if (rendered.failed())
        {
            state.SkipWithError ("the render failed");
            return;
        }
    }

    const auto audioSeconds = (double) state.iterations() * (double) numSamples / sampleRate;
    state.SetItemsProcessed ((int64_t) state.iterations() * numSamples);
    state.counters["realtime"] = elapsed > 0.0 ? audioSeconds / elapsed : 0.0;
    state.counters["blocks_realtime"] = blockSeconds > 0.0 ? audioSeconds / blockSeconds : 0.0;
    state.counters["notes"] = numNotes;
}

BENCHMARK (BM_RenderDenseMidi)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (BenchLibraries::iterations (2));
