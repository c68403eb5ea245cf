/*
 * Chains six colour steps over one buffer, so each works on the output of the one before and
 * reordering them would change the sound. The constructor only fetches parameter pointers; prepare
 * must pass the sample rate on before process first runs.
 */
#include "render/PianoColourStage.h"

#include "core/ParameterIDs.h"

PianoColourStage::PianoColourStage (juce::AudioProcessorValueTreeState& p)
    : micPositionValue (BlockParameters::lookUp (p, ParameterIDs::micPosition)),
      sympatheticAmount (BlockParameters::lookUp (p, ParameterIDs::sympatheticAmount)),
      unaCordaValue (BlockParameters::lookUp (p, ParameterIDs::unaCorda)),
      tone (BlockParameters::lookUp (p, ParameterIDs::tone)),
      lidPosition (BlockParameters::lookUp (p, ParameterIDs::lidPosition)),
      feltOn (BlockParameters::lookUp (p, ParameterIDs::feltOn)),
      feltVolume (BlockParameters::lookUp (p, ParameterIDs::feltVolume)),
      warmthMacro (BlockParameters::lookUp (p, ParameterIDs::warmthMacro))
{
}

void PianoColourStage::prepare (double sampleRate, int /*samplesPerBlock: every step works at any length*/)
{
    // Prepared unconditionally, because process decides from each block's inputs whether this step
    // runs.
    micPosition.prepare (sampleRate);
    sympathetic.prepare (sampleRate);
    unaCorda.prepare (sampleRate);
    toneLid.prepare (sampleRate);
    felt.prepare (sampleRate);
    warmth.prepare (sampleRate);
}

void PianoColourStage::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi,
                                const ColourInputs& inputs) noexcept
{
    // With no channels every step is skipped, so una corda does not see this block's MIDI either.
    if (buffer.getNumChannels() == 0)
        return;

    // Covers all the steps below: decaying filter tails could otherwise reach denormal values,
    // which are slow to compute.
    const juce::ScopedNoDenormals noDenormals;
    using P = BlockParameters;

    // The simulated microphone stands in for recorded microphone positions only.
    if (! inputs.hasSeparateMics)
        micPosition.process (buffer, P::get (micPositionValue));

    sympathetic.process (buffer, P::get (sympatheticAmount), inputs);
    // The only step handed the MIDI buffer.
    unaCorda.process (buffer, midi, P::get (unaCordaValue), inputs);
    toneLid.process (buffer, P::get (tone), P::get (lidPosition));
    felt.process (buffer, P::get (feltOn), P::get (feltVolume));
    warmth.process (buffer, P::get (warmthMacro));
}
