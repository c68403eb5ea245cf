#pragma once

#include "render/DcBlocker.h"
#include "render/FxChorus.h"
#include "render/FxCompressor.h"
#include "render/FxDelay.h"
#include "render/FxFilter.h"
#include "render/FxParameters.h"
#include "render/FxSaturation.h"
#include "render/LofiStage.h"
#include "render/PlateReverb.h"
#include "render/StereoWidth.h"

#include <juce_audio_basics/juce_audio_basics.h>

class LoopPlayer;

/** The finishing effects chain, run once per block in place between the ambient stages and the
    master gain: compressor, saturation (4x oversampled), filter, chorus, delay, reverb, lo-fi
    wear and noise, the vinyl and tape noise loops, stereo width and a DC blocker, in that order.
    Every sample leaves it `latencySamples()` late, whatever is switched on. It holds all its
    state by value and sizes every buffer in prepare: process never allocates or locks. */
class FxChain
{
public:
    /** The rate the chain runs at when it is prepared with a rate of 0 or less. */
    static constexpr double safeSampleRate = 48000.0;

    FxChain();

    /** Sizes every stage for `sampleRate` and blocks of up to `maximumBlockSize`, and takes the
        processor's vinyl and tape loop players (either may be null: no loop). Draws from the
        chain's random source. Not while a block runs. */
    void prepare (double sampleRate, int maximumBlockSize, LoopPlayer* vinylLoop = nullptr, LoopPlayer* tapeLoop = nullptr);

    /** Clears the filter, oversampler and saturation states, the compressor's envelope and the
        reverb, and empties the chorus and delay lines: those two stages are skipped until the
        next preparation. Not while a block runs. */
    void reset() noexcept;

    /** The delay every sample leaves the chain with: the oversampler's latency, rounded. */
    int latencySamples() const noexcept { return saturation.getLatency(); }

    /** Processes the first one or two channels of `buffer` with the parameters' current values
        and the tempo `bpm` (for the synced delay). Audio thread. Longer blocks than prepared are
        processed in slices. */
    void process (juce::AudioBuffer<float>& buffer, const FxParameters& parameters, double bpm) noexcept;
    void process (juce::AudioBuffer<float>& buffer, const FxSettings& settings, double bpm) noexcept;

    /** Clears the reverb's memory: lines, damping states and LFO phases. */
    void clearDelayMemory() noexcept { reverb.reset(); }

    /** Starts one resonator ping of the record crackle (dropped when all twelve slots sound). */
    void triggerPing (float frequency, float q, float decayMs, float gain) noexcept
    {
        lofi.getCrackle().triggerPing (frequency, q, decayMs, gain, random);
    }

    /** The chain's own random source (its noise and crackle); seed it before preparing to
        make a render repeatable. */
    juce::Random& getRandom() noexcept { return random; }

    // The stages, for the tests and benchmarks
    FxCompressor& getCompressor() noexcept { return compressor; }
    FxSaturation& getSaturation() noexcept { return saturation; }
    FxFilter& getFilter() noexcept { return filter; }
    FxChorus& getChorus() noexcept { return chorus; }
    FxDelay& getDelay() noexcept { return delay; }
    PlateReverb& getReverb() noexcept { return reverb; }
    LofiStage& getLofi() noexcept { return lofi; }

private:
    void processSlice (juce::AudioBuffer<float>& slice, const FxSettings& settings, double bpm) noexcept;

    juce::Random random;
    int maximumBlockSize = 0;
    LoopPlayer* vinylPlayer = nullptr;
    LoopPlayer* tapePlayer = nullptr;

    FxCompressor compressor;
    FxSaturation saturation;
    FxFilter filter;
    FxChorus chorus;
    FxDelay delay;
    PlateReverb reverb;
    LofiStage lofi;
    StereoWidth width;
    DcBlocker dcBlocker;

    JUCE_DECLARE_NON_COPYABLE (FxChain)
};
