// Cost of the ambience: the texture player with all 16 slots sounding (transposed, brightness on)
// and with nothing to hear, the loop player resampling a 44.1 kHz stereo loop to 48 kHz, reading a
// two-minute loop with riding and the high-pass, and loading the demo library's texture set.
// A 256-sample block lasts 5.33 ms at 48 kHz.

#include "render/LoopLoading.h"
#include "render/LoopPlayer.h"
#include "render/TexturePlayer.h"
#include "render/TextureSetLoader.h"

#include "BenchLibraries.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr double outputRate = 48000.0;
    constexpr int blockSize = 256;

    /** A set with every zone: five seconds of a stereo tone at 44.1 kHz each. */
    std::unique_ptr<TextureSet> fullSet()
    {
        auto set = std::make_unique<TextureSet>();

        for (int z = 0; z < TextureSet::numZones; ++z)
        {
            auto zone = std::make_unique<TextureZone>();
            zone->audio.setSize (2, 220500);
            // The step grows with zone and channel, so the two sides differ: zone 0 moves 0.01
            // radians a sample on the left (about 70 Hz at 44.1 kHz) and 0.02 on the right (about
            // 140 Hz).
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 220500; ++i)
                    zone->audio.setSample (c, i, 0.3f * std::sin ((float) i * 0.01f * (float) (z + c + 1)));
            zone->sampleRate = 44100.0;
            zone->note = TextureSet::noteOfZone (z);
            zone->length = 220500;
            // A quarter of a second in: 11025 / 44100.
            zone->loopStart = 11025;
            set->zones[(size_t) z] = std::move (zone);
        }

        // Comes after the loop, when every zone has its note.
        set->buildNearestZoneMap();
        return set;
    }

    // The argument picks the case: 1 plays the voices at full first control, 0 sets that control
    // to zero while the same voices are started.
    void texturePlayerBlock (benchmark::State& state)
    {
        const bool heard = state.range (0) != 0;
        TexturePlayer player;
        player.prepare (outputRate, blockSize);
        player.publish (fullSet());

        juce::AudioBuffer<float> block (2, blockSize);
        const TexturePlayer::Controls controls { heard ? 1.0f : 0.0f, 0.3f, 1.2f, 3.5f };
        player.render (block, 1.0f, controls);

        // With 16 slots the notes run 31, 35, 39 and so on up to 91, one for each slot.
        for (int i = 0; i < TexturePlayer::numSlots; ++i)
            player.startVoice (30 + 4 * i + 1, 0.8f); // every note transposed from its zone

        // 100 blocks are 25600 samples, about 0.53 s of audio, rendered before the timing starts.
        for (int i = 0; i < 100; ++i)
            player.render (block, 1.0f, controls); // the intensity's smoothing settles: brightness on

        for (auto _ : state)
        {
            // Clearing is inside the timed loop, so its small cost is part of the result.
            block.clear();
            player.render (block, 1.0f, controls);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        // Seconds of audio made, divided by the benchmark through the time spent: a block that
        // takes 50 µs gives 5.33 ms / 50 µs, about 107 times real time.
        state.counters["realtime"] = benchmark::Counter ((double) blockSize / outputRate * (double) state.iterations(),
                                                         benchmark::Counter::kIsRate);
    }

    void loopPlayerBlock (benchmark::State& state)
    {
        LoopPlayer player;
        // The fixed seed makes the noise, and the random choices drawn from it, start the same on
        // every run.
        juce::Random random (1);
        player.prepare (outputRate, random);

        auto loop = std::make_unique<LoopBuffer>();
        // Ten seconds at 44.1 kHz. At 48 kHz output the player advances 44100 / 48000 = 0.91875
        // source samples per output sample, about 235 for a block of 256.
        loop->audio.setSize (2, 441000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 441000; ++i)
                loop->audio.setSample (c, i, random.nextFloat() - 0.5f);
        loop->sampleRate = 44100.0;
        player.publish (std::move (loop));

        juce::AudioBuffer<float> block (2, blockSize);

        for (auto _ : state)
        {
            block.clear();
            player.render (block, random, 0.5f);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        state.counters["realtime"] = benchmark::Counter ((double) blockSize / outputRate * (double) state.iterations(),
                                                         benchmark::Counter::kIsRate);
    }

    /** A two-minute stereo FLAC at 48 kHz, written once. */
    juce::File longLoopFile()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmo-bench-loop.flac");

        // An existing file is used as it is, so a change to the signal below shows only once the
        // old file is deleted from the temporary folder.
        if (! file.existsAsFile())
        {
            juce::AudioBuffer<float> audio (2, 48000 * 120);
            juce::Random random (7);
            // Quiet noise up to 0.1, with the first 9600 of every 240000 samples eight times
            // louder, up to 0.8: a burst of 0.2 s every 5 s, which gives the level riding
            // something to work on.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f) * (i % 240000 < 9600 ? 8.0f : 1.0f));

            std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
            // The writer now owns the stream and deletes it; without the release it would be
            // deleted twice.
            stream.release();
            // The writer is destroyed at the end of this block, which finishes the file before its
            // path is returned.
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        return file;
    }

    void loadLongLoop (benchmark::State& state)
    {
        // Made before the timed loop, so writing the file on a first run is not measured.
        const auto file = longLoopFile();
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (auto _ : state)
        {
            auto loop = LoopLoading::loadLoopBuffer (file, formats, nullptr, 3.0, 100.0);
            benchmark::DoNotOptimize (loop.get());
        }
    }

    void loadDemoTextureSet (benchmark::State& state)
    {
        const auto folder = BenchLibraries::library ("demo", "VELMO_BENCH_DEMO_LIBRARY")
                                .getChildFile ("atmos/textures/usva");
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (auto _ : state)
        {
            auto set = TextureSetLoader::readSet (folder, formats, nullptr);
            // Reported as an error so that a missing set makes the whole run fail, where a quick
            // empty read would look like a good time.
            if (set == nullptr)
                state.SkipWithError ("the demo library has no texture set");
            benchmark::DoNotOptimize (set.get());
        }
    }
}

BENCHMARK (texturePlayerBlock)->Arg (1)->Arg (0)->ArgName ("heard")->Unit (benchmark::kMicrosecond);
BENCHMARK (loopPlayerBlock)->Unit (benchmark::kMicrosecond);
// A fixed count, as each load is long. These lines run before main(), so the smoke variable has to
// be in the environment when the program starts.
BENCHMARK (loadLongLoop)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (3));
BENCHMARK (loadDemoTextureSet)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (3));
