// Cost of the sample players in one 512-frame stereo block with every slot busy: 8 mechanical
// noises, 12 felt samples, 24 release samples (three stereo microphones each, 96 kHz sources
// resampled to 48 kHz) and the movement loops while two layers crossfade. The time per block,
// against the 10.7 ms a 512-frame block lasts at 48 kHz, is the share of the audio thread they take.

#include "sampler/FeltPlayer.h"
#include "sampler/MechanicalNoisePlayer.h"
#include "sampler/MovementLoopHolder.h"
#include "sampler/ReleaseSamplePlayer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

namespace
{
    constexpr double outputRate = 48000.0;
    constexpr int blockSize = 512;

    juce::AudioBuffer<float> tone (int channels, int frames, float frequency)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, 0.1f * std::sin ((float) i * frequency * (float) (c + 1) * 1.0e-3f));

        return buffer;
    }

    void samplePlayersBlock (benchmark::State& state)
    {
        MechanicalNoisePlayer noises;
        FeltPlayer felt;
        ReleaseSamplePlayer releases;
        MovementLoopHolder movement;
        noises.prepare (outputRate);
        felt.prepare (outputRate);
        releases.prepare (outputRate);
        movement.prepare (outputRate);

        auto noiseSet = std::make_unique<MechanicalNoiseSet>();
        noiseSet->hammer.resize (3);
        noiseSet->hammer[1].push_back ({ tone (1, 96000 * 3, 3.0f), 96000.0 });
        noiseSet->hammer[1].push_back ({ tone (2, 96000 * 3, 5.0f), 96000.0 });
        noises.publish (std::move (noiseSet));

        auto feltSet = std::make_unique<FeltSampleSet>();
        feltSet->lists[1][2].push_back ({ tone (2, 96000 * 2, 7.0f), 96000.0, 60 });
        felt.publish (std::move (feltSet));

        auto table = std::make_unique<ReleaseTable>();

        for (int note = 0; note < 24; ++note)
        {
            ReleaseSample sample;
            sample.velocity = 64;
            sample.sampleRate = 96000.0;

            for (size_t m = 0; m < 3; ++m)
            {
                sample.mics[m] = tone (2, 96000 * 5, 2.0f + (float) m);
                sample.present[m] = true;
            }

            table->notes[(size_t) (40 + note)].push_back (std::move (sample));
        }

        releases.publish (std::move (table));

        auto loops = std::make_unique<MovementLoopSet>();
        loops->sampleRate = 96000.0;

        for (size_t l = 0; l < 3; ++l)
        {
            loops->buffers[l] = tone (2, 96000 * 30, 0.5f + (float) l);
            loops->loaded[l] = true;
        }

        movement.publish (std::move (loops));

        noises.adoptPending();
        felt.adoptPending();
        releases.adoptPending();
        movement.adoptPending();

        juce::AudioBuffer<float> out (2, blockSize);
        int block = 0;
        const std::array<float, 3> micGains { 0.8f, 0.6f, 0.4f };

        for (auto _ : state)
        {
            // Keep every slot busy: restart the whole set every 64 blocks (well inside the
            // shortest sample), and switch movement layers so the crossfade is often running.
            if (block % 64 == 0)
            {
                for (int k = 0; k < MechanicalNoisePlayer::numSlots; ++k)
                    noises.trigger (NoiseKind::hammer, 50 + k, k % 2 == 0 ? 0.5f : 0.9f, 1.0f);

                const auto& feltSample = felt.getCurrentSet()->lists[1][2][0];

                for (int k = 0; k < FeltPlayer::numSlots; ++k)
                    felt.startSample (feltSample, 50 + k, 0.5f, 1.9, 3.0f, 0.6f);

                for (int k = 0; k < ReleaseSamplePlayer::numSlots; ++k)
                    releases.trigger (40 + k, micGains, 0.5f, 1.0f, 1.0f);
            }

            out.clear();
            noises.renderBlock (out);
            felt.renderBlock (out);
            releases.renderBlock (out);
            movement.renderBlock (out, true, 0.8f, (block / 4) % 3, block % 32 == 0);
            benchmark::DoNotOptimize (out.getReadPointer (0));
            ++block;
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }
}

BENCHMARK (samplePlayersBlock)->Unit (benchmark::kMicrosecond);
