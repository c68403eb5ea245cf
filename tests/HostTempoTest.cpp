/*
 * Checks HostTempo::read through a play head whose answer each test sets: a missing play head,
 * position or tempo and a non-finite tempo all give 120, while finite values pass unchanged.
 */
#include "render/HostTempo.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace
{
    /** A play head that reports a fixed position, or none. */
    class FakePlayHead : public juce::AudioPlayHead
    {
    public:
        bool hasPosition = true;
        std::optional<double> bpm;

        juce::Optional<PositionInfo> getPosition() const override
        {
            // No position at all, which is a different case from a position that lacks a tempo.
            if (! hasPosition)
                return {};

            PositionInfo info;

            // Without a bpm the position is still returned, with its tempo left empty.
            if (bpm.has_value())
                info.setBpm (*bpm);

            return info;
        }
    };
}

TEST (HostTempo, MissingPlayHeadOrTempoGives120)
{
    EXPECT_EQ (HostTempo::read (nullptr), 120.0);

    FakePlayHead noPosition;
    noPosition.hasPosition = false;
    EXPECT_EQ (HostTempo::read (&noPosition), 120.0);

    // By default it has a position but no bpm, so only the tempo is missing here.
    FakePlayHead noTempo;
    EXPECT_EQ (HostTempo::read (&noTempo), 120.0);
}

TEST (HostTempo, ReportedTempoPassesAndNonFiniteIsReplaced)
{
    struct Case
    {
        double reported, expected;
    };
    const Case cases[] {
        { 93.5, 93.5 },
        { 0.0, 0.0 }, // the delay turns these into its longest and shortest times
        { -40.0, -40.0 },
        { std::numeric_limits<double>::quiet_NaN(), 120.0 },
        { std::numeric_limits<double>::infinity(), 120.0 },
        { -std::numeric_limits<double>::infinity(), 120.0 },
    };

    for (const auto& c : cases)
    {
        FakePlayHead playHead;
        playHead.bpm = c.reported;
        EXPECT_EQ (HostTempo::read (&playHead), c.expected) << c.reported;
    }
}
