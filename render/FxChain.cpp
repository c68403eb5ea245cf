#include "render/FxChain.h"

#include "render/LoopPlayer.h"

FxChain::FxChain()
{
    random.setSeedRandomly();
}

void FxChain::prepare (double givenRate, int newMaximumBlockSize, LoopPlayer* vinylLoop, LoopPlayer* tapeLoop)
{
    // A rate of 0 or less would make every coefficient infinite; such a host gets the safe rate.
    const double sampleRate = givenRate > 0.0 ? givenRate : safeSampleRate;

    maximumBlockSize = std::max (1, newMaximumBlockSize);
    vinylPlayer = vinylLoop;
    tapePlayer = tapeLoop;
    filter.prepare (sampleRate, maximumBlockSize);
    saturation.prepare (sampleRate, maximumBlockSize);
    chorus.prepare (sampleRate, maximumBlockSize);
    delay.prepare (sampleRate, maximumBlockSize);
    reverb.prepare (sampleRate, maximumBlockSize);
    lofi.prepare (sampleRate, random);
    width.prepare (sampleRate, maximumBlockSize);
    compressor.prepare (sampleRate, maximumBlockSize);
    dcBlocker.prepare (sampleRate, maximumBlockSize);
}

void FxChain::reset() noexcept
{
    filter.reset();
    saturation.reset();
    compressor.reset();
    chorus.release();
    delay.release();
    reverb.reset();
}

void FxChain::process (juce::AudioBuffer<float>& buffer, const FxParameters& parameters, double bpm) noexcept
{
    process (buffer, parameters.read(), bpm);
}

void FxChain::process (juce::AudioBuffer<float>& buffer, const FxSettings& settings, double bpm) noexcept
{
    const int numChannels = std::min (2, buffer.getNumChannels());
    const int n = buffer.getNumSamples();

    if (maximumBlockSize <= 0 || numChannels == 0)
        return; // never prepared, or nothing to process

    // A host may exceed the block size it announced; the saturation's buffers hold no more.
    for (int start = 0; start == 0 || start < n; start += maximumBlockSize)
    {
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), numChannels, start,
                                        std::min (maximumBlockSize, n - start));
        processSlice (slice, settings, bpm);
    }
}

void FxChain::processSlice (juce::AudioBuffer<float>& slice, const FxSettings& settings, double bpm) noexcept
{
    compressor.process (slice, settings);
    saturation.process (slice, settings);
    filter.process (slice, settings);
    chorus.process (slice, settings);
    delay.process (slice, settings, bpm);
    reverb.process (slice, settings);
    // The noise loops replace the synthesised record and tape hiss. They play whenever they hold a
    // loop, also at a gain of 0, so that their own ramps fade them out.
    const bool vinylHeld = vinylPlayer != nullptr && vinylPlayer->holdsLoop();
    const bool tapeHeld = tapePlayer != nullptr && tapePlayer->holdsLoop();
    lofi.process (slice, settings, random, vinylHeld, tapeHeld);

    if (vinylHeld)
        vinylPlayer->render (slice, random, lofi.getVinylLoopGain());

    if (tapeHeld)
        tapePlayer->render (slice, random, lofi.getTapeLoopGain());

    width.process (slice, settings.stereoWidth);
    dcBlocker.process (slice);
}
