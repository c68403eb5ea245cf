/*
 * Gathers the synthesiser's pedal, key and bank state and the engine's library layout into one
 * returned struct, so that later reads in the block see the same values.
 */
#include "render/ColourInputs.h"

#include "sampler/SamplerEngine.h"

ColourInputs ColourInputs::takeFrom (const SamplerEngine& engine) noexcept
{
    const auto& synth = engine.getSynthesiser();
    ColourInputs inputs;
    inputs.sustain = synth.getSustainValue();
    inputs.heldKeys = synth.getKeysHeld();
    inputs.unaCordaBankLoaded = synth.getBankFlags().hasUnaCordaBank;
    inputs.softPedal = synth.getSoftPedal();
    inputs.unaCorda = synth.getUnaCordaAmount();
    inputs.hasSeparateMics = engine.isStructuredLibrary();
    return inputs;
}
