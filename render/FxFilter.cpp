/*
 * Filters up to two channels in short runs, moving cutoff and resonance between runs instead of at
 * each sample. While the switch is off or the controls stand open, process returns early and marks
 * the filter's memory as stale, and the next working block clears it first. prepare has to run
 * again when the rate changes, since the cutoff limit follows it.
 */
#include "render/FxFilter.h"

#include "render/FxRamp.h"

#include <cmath>

namespace
{
    constexpr double cutoffSeconds = 0.05, resonanceSeconds = 0.02;
    constexpr float openCutoff = 19999.0f, openResonance = 0.71f;
    constexpr float initialCutoff = 20000.0f, initialResonance = 0.5f;
    constexpr float minimumQ = 0.1f, maximumQ = 0.95f;
    constexpr int coefficientRun = 16;
}

void FxFilter::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    // 20000 Hz at 48 kHz, but 9922.5 Hz at 22.05 kHz.
    const float topCutoff = std::min (initialCutoff, maximumCutoffRatio * (float) sampleRate);

    // The cutoff kept from an earlier rate may lie above this rate's limit.
    if (filter.getCutoffFrequency() >= topCutoff)
        filter.setCutoffFrequency (topCutoff);

    filter.prepare ({ sampleRate, (juce::uint32) std::max (1, maximumBlockSize), 2 });
    FxRamp::prepare (cutoffRamp, sampleRate, cutoffSeconds, topCutoff);
    FxRamp::prepare (resonanceRamp, sampleRate, resonanceSeconds, initialResonance);
    needsReset = coefficientsDirty = true;
}

void FxFilter::process (juce::AudioBuffer<float>& buffer, const FxSettings& s) noexcept
{
    if (! FxSettings::isOn (s.filterOn))
    {
        needsReset = true;
        return;
    }

    using Type = juce::dsp::StateVariableTPTFilterType;
    constexpr Type types[] { Type::lowpass, Type::highpass, Type::bandpass };
    const int mode = FxSettings::choiceIndex (s.filterMode);

    // An index outside the table keeps the type set before.
    if (mode >= 0 && mode < 3)
        filter.setType (types[mode]);

    const float topCutoff = maximumCutoffRatio * (float) sampleRate;
    // The lower limit also keeps the cutoff ramp off 0, which a glide by equal ratios cannot
    // handle.
    const float cutoff = juce::jlimit (1.0f, topCutoff, s.filterCutoff);
    const float q = juce::jlimit (minimumQ, maximumQ, s.filterReso);

    if ((s.filterCutoff >= openCutoff || s.filterCutoff >= topCutoff) && s.filterReso <= openResonance)
    {
        // The ramps jump along while the filter rests, so a later glide starts from the current
        // controls.
        cutoffRamp.setCurrentAndTargetValue (cutoff);
        resonanceRamp.setCurrentAndTargetValue (q);
        needsReset = true;
        return;
    }

    FxRamp::setTarget (cutoffRamp, cutoff);
    FxRamp::setTarget (resonanceRamp, q);

    if (needsReset)
    {
        filter.reset();
        needsReset = false;
    }

    const int n = buffer.getNumSamples();
    const int numChannels = std::min (2, buffer.getNumChannels());

    for (int start = 0; start < n; start += coefficientRun)
    {
        const int run = std::min (coefficientRun, n - start);

        if (cutoffRamp.isSmoothing() || resonanceRamp.isSmoothing())
        {
            filter.setResonance (resonanceRamp.getNextValue());
            filter.setCutoffFrequency (cutoffRamp.getNextValue());
            coefficientsDirty = true;
            // One value is already taken, so skipping run - 1 more moves the ramp by the whole run
            // and keeps its duration true.
            resonanceRamp.skip (run - 1);
            cutoffRamp.skip (run - 1);
        }
        else if (coefficientsDirty)
        {
            // The last gliding run used the values from its start, which may fall short of the
            // targets; this sets them exactly, once.
            filter.setCutoffFrequency (cutoffRamp.getTargetValue());
            filter.setResonance (resonanceRamp.getTargetValue());
            coefficientsDirty = false;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            auto* data = buffer.getWritePointer (c, start);

            for (int i = 0; i < run; ++i)
            {
                const float y = filter.processSample (c, data[i]);
                // A NaN passed on from here would stay in the delay's feedback loop.
                data[i] = std::isfinite (y) ? y : 0.0f;
            }
        }
    }
}
