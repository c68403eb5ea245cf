#include "render/FxParameters.h"

#include "render/BlockParameters.h"

FxParameters::FxParameters (juce::AudioProcessorValueTreeState& p)
{
#define VELMO_LOOK_UP(name, byDefault) name = BlockParameters::lookUp (p, ParameterIDs::name);
    VELMO_FX_CONTROLS (VELMO_LOOK_UP)
#undef VELMO_LOOK_UP
}

FxSettings FxParameters::read() const noexcept
{
    FxSettings s;
#define VELMO_READ(name, byDefault) s.name = BlockParameters::get (name);
    VELMO_FX_CONTROLS (VELMO_READ)
#undef VELMO_READ
    return s;
}
