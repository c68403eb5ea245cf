/*
 * Expands the one list of controls three times, into the defaults, the pointers and a block's
 * values, so a name added there reaches all three.
 */
#include "render/FxParameters.h"

#include "core/ParameterTable.h"
#include "render/BlockParameters.h"

const FxSettings& FxSettings::defaults() noexcept
{
    static const FxSettings table = [] {
        // The default constructor copies defaults(), so using it here would re-enter this static
        // while it is still being built.
        FxSettings s { Unset {} };
#define VELMO_DEFAULT(name) s.name = ParameterTable::defaultOf (ParameterIDs::name);
        VELMO_FX_CONTROLS (VELMO_DEFAULT)
#undef VELMO_DEFAULT
        return s;
    }();

    return table;
}

FxParameters::FxParameters (juce::AudioProcessorValueTreeState& p)
{
    FxSettings::defaults();

#define VELMO_LOOK_UP(name) name = BlockParameters::lookUp (p, ParameterIDs::name);
    VELMO_FX_CONTROLS (VELMO_LOOK_UP)
#undef VELMO_LOOK_UP
}

FxSettings FxParameters::read() const noexcept
{
    // Every control is read: the defaults are not asked for on the audio thread.
    FxSettings s { FxSettings::Unset {} };
#define VELMO_READ(name) s.name = BlockParameters::get (name);
    VELMO_FX_CONTROLS (VELMO_READ)
#undef VELMO_READ
    return s;
}
