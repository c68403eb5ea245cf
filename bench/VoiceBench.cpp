// Cost of one piano voice: a stereo note with all three microphones in memory (96 kHz source
// resampled to 48 kHz) and, separately, a mono single-microphone note (the dispersion path),
// rendered in 256-frame blocks. The time per block × 187.5 is the cost of one voice per second of
// audio at 48 kHz; 48 voices must fit many times into one core.

#include "sampler/PianoVoice.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr double outputRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int sourceFrames = 96000 * 20;

    PianoSound::Ptr makeNote (bool threeMics)
    {
        PianoSound::Ptr sound = new PianoSound ("bench", nullptr, nullptr, nullptr, 60, 0, 127, 0, 127);
        sound->keyLow = 0;
        sound->keyHigh = 127;
        sound->sourceRate = 96000.0;
        sound->firstMic = 0;
        sound->micCount = threeMics ? 3 : 1;
        sound->stereo = threeMics;

        for (int m = 0; m < (threeMics ? 3 : 1); ++m)
        {
            auto& buffer = sound->micBuffer[(size_t) m];
            buffer.setSize (threeMics ? 2 : 1, sourceFrames);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < sourceFrames; ++i)
                    buffer.setSample (c, i, 0.3f * std::sin ((float) i * 0.0183f * (float) (c + m + 1)));

            sound->micLength[(size_t) m] = sourceFrames;
            sound->hasMic[(size_t) m] = true;
        }

        return sound;
    }

    void voiceBlock (benchmark::State& state)
    {
        const bool threeMics = state.range (0) != 0;
        auto sound = makeNote (threeMics);

        juce::Synthesiser synth;
        auto* voice = new PianoVoice();
        synth.addVoice (voice);
        synth.addSound (sound.get());
        synth.setCurrentPlaybackSampleRate (outputRate);

        PianoVoice::BlockSettings settings;
        settings.targetGains = { 1.0f, 0.7f, 0.5f };
        settings.decay = 30.0f;
        settings.colour = 0.8f;
        voice->pushSettings (settings);

        juce::AudioBuffer<float> buffer (2, blockSize);
        int renderedFrames = 0;

        for (auto _ : state)
        {
            if (! voice->isVoiceActive() || renderedFrames > (int) outputRate * 8)
            {
                voice->stopNote (0.0f, false);
                synth.noteOn (1, 60, 0.8f);
                renderedFrames = 0;
            }

            buffer.clear();
            voice->renderNextBlock (buffer, 0, blockSize);
            renderedFrames += blockSize;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["voiceSecondsPerSecond"] = benchmark::Counter ((double) state.iterations() * blockSize / outputRate,
                                                                      benchmark::Counter::kIsRate);
    }
}

BENCHMARK (voiceBlock)->Arg (1)->Arg (0)->ArgNames ({ "threeMics" })->Unit (benchmark::kMicrosecond);
