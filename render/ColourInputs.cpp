#include "render/ColourInputs.h"

#include "sampler/SamplerEngine.h"

ColourInputs ColourInputs::takeFrom (const SamplerEngine& engine) noexcept
{
    const auto& synth = engine.synthesiser;
    ColourInputs inputs;
    inputs.sustain = synth.sustainValue;
    inputs.heldKeys = synth.keyHeld;
    inputs.unaCordaBankLoaded = synth.hasUnaCordaBank;
    inputs.softPedal = synth.softPedal;
    inputs.unaCorda = synth.unaCordaAmount;
    inputs.hasSeparateMics = engine.structuredLibrary.load (std::memory_order_relaxed);
    return inputs;
}
