#include "render/FxParameters.h"
#include "TestSupport.h"
#include "core/ParameterIDs.h"

#include <gtest/gtest.h>

#include <cmath>

// The finishing chain's controls start at their parameters' defaults, which only the parameter
// table holds, and a reading of the tree gives every control its parameter's value.
TEST (FxParameters, EveryControlStartsAtItsParametersDefaultAndReadsItsValue)
{
    TestSupport::ParameterHost host;
    const FxSettings defaults;
    const auto read = FxParameters (host.parameters).read();

#define VELMO_CHECK_DEFAULT(name)                                                                                  \
    EXPECT_NEAR (defaults.name, host.defaultOf (ParameterIDs::name), 1.0e-4f * std::abs (defaults.name)) << #name; \
    EXPECT_NEAR (read.name, defaults.name, 1.0e-4f * std::abs (defaults.name)) << #name;
    VELMO_FX_CONTROLS (VELMO_CHECK_DEFAULT)
#undef VELMO_CHECK_DEFAULT

    host.set (ParameterIDs::chorusRate, 2.0f);
    host.set (ParameterIDs::delaySync, 3.0f);
    const auto changed = FxParameters (host.parameters).read();
    EXPECT_EQ (changed.chorusRate, 2.0f);
    EXPECT_EQ (changed.delaySync, 3.0f);
    EXPECT_EQ (FxSettings().chorusRate, defaults.chorusRate);
}
