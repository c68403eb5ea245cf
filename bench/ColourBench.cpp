#include <benchmark/benchmark.h>

#include "OfflineRenderer.h"
#include "render/NostalgiaStage.h"
#include "render/PianoColourStage.h"

#include <random>

// The piano colour and nostalgia stages on their own at 48 kHz / 256 samples, fed a stereo block
// of noise at about -20 dBFS (so the resonance's silence gate stays open). Items are samples;
// "realtime" is seconds of audio per second of CPU time on one core.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    juce::AudioBuffer<float> noiseBlock()
    {
        std::mt19937 generator (1);
        std::uniform_real_distribution<float> dist (-0.15f, 0.15f);
        juce::AudioBuffer<float> block (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, dist (generator));

        return block;
    }

    void setParameter (juce::AudioProcessorValueTreeState& parameters, const char* id, float value)
    {
        auto* parameter = parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Runs `process` on a fresh copy of the noise block per iteration and reports the rate. */
    template <typename Process>
    void runBlocks (benchmark::State& state, Process&& process)
    {
        const auto source = noiseBlock();
        juce::AudioBuffer<float> block (2, blockSize);
        const juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, source, c, 0, blockSize);

            process (block);
            benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
        }

        const auto samples = (double) state.iterations() * blockSize;
        state.SetItemsProcessed ((int64_t) samples);
        state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
    }

    ColourInputs keysHeld (int count, bool pedal)
    {
        ColourInputs inputs;
        inputs.sustain = pedal ? 1.0f : 0.0f;

        for (int k = 0; k < count; ++k)
            inputs.heldKeys[(size_t) (36 + k * 5)] = true;

        return inputs;
    }
}

// Every colour step but the resonance: microphone position (a one-microphone library), una corda
// 1, tone 0.8, lid "Closed", felt on, warmth 0.5.
static void BM_ColourStage (benchmark::State& state)
{
    OfflineRenderer renderer;
    auto& parameters = renderer.getProcessor().parameters;

    // clang-format off
    for (const auto& [id, value] : { std::pair { "micPosition", 0.75f }, { "unaCorda", 1.0f }, { "tone", 0.8f },
                                     { "lidPosition", 2.0f }, { "feltOn", 1.0f }, { "feltVolume", 0.6f },
                                     { "warmthMacro", 0.5f }, { "sympatheticAmount", 0.0f } })
        setParameter (parameters, id, value);
    // clang-format on

    PianoColourStage stage (parameters);
    stage.prepare (sampleRate, blockSize);
    const juce::MidiBuffer midi;
    const ColourInputs inputs;
    runBlocks (state, [&] (auto& block) { stage.process (block, midi, inputs); });
}

BENCHMARK (BM_ColourStage)->Unit (benchmark::kMicrosecond);

// The resonance alone: ten held keys, or the pedal down with all 88 strings, normal and eco.
static void BM_Sympathetic (benchmark::State& state)
{
    const bool pedal = state.range (0) != 0, eco = state.range (1) != 0;
    SympatheticResonator resonator;
    resonator.prepare (sampleRate);
    resonator.setEcoMode (eco);
    const auto inputs = keysHeld (10, pedal);
    runBlocks (state, [&] (auto& block) { resonator.process (block, 1.0f, inputs); });
}

// clang-format off
BENCHMARK (BM_Sympathetic)->Unit (benchmark::kMicrosecond)->ArgNames ({ "pedal", "eco" })
    ->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 1, 1 });
// clang-format on

static void BM_Nostalgia (benchmark::State& state)
{
    OfflineRenderer renderer;
    NostalgiaStage stage (renderer.getProcessor().parameters);
    stage.prepare (sampleRate, blockSize);
    runBlocks (state, [&] (auto& block) { stage.process (block, 1.0f); });
}

BENCHMARK (BM_Nostalgia)->Unit (benchmark::kMicrosecond);
