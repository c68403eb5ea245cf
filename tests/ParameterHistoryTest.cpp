#include "TestSupport.h"

#include "core/ParameterIDs.h"
#include "ui/foundation/ParameterHistory.h"

#include <gtest/gtest.h>

// The tree writes parameter changes into its history only on its own timer, and no timer runs
// here: every change below is still pending when the history is stepped, as it is in the
// instrument when undo follows a drag within the timer's half second.
TEST (ParameterHistory, AnUndoRightAfterAChangeUndoesIt)
{
    TestSupport::ParameterHost host;
    const juce::String id (ParameterIDs::masterGain);
    const auto start = host.value (id);

    ParameterHistory::beginStep (host.parameters);
    host.set (id, -23.0f);
    EXPECT_TRUE (ParameterHistory::undo (host.parameters));
    EXPECT_FLOAT_EQ (host.value (id), start);

    EXPECT_TRUE (ParameterHistory::redo (host.parameters));
    EXPECT_NEAR (host.value (id), -23.0f, 0.01f);
}

TEST (ParameterHistory, AChangeBeforeAStepIsNotUndoneWithIt)
{
    TestSupport::ParameterHost host;
    const juce::String first (ParameterIDs::masterGain), second (ParameterIDs::reverbSize);

    ParameterHistory::beginStep (host.parameters);
    host.set (first, -12.0f);
    ParameterHistory::beginStep (host.parameters);
    host.set (second, 0.9f);

    ASSERT_TRUE (ParameterHistory::undo (host.parameters));
    EXPECT_NEAR (host.value (first), -12.0f, 0.01f) << "the earlier change fell into the later step";
    EXPECT_FLOAT_EQ (host.value (second), host.defaultOf (second));
}
