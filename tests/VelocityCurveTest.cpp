#include "sampler/VelocityCurve.h"

#include <gtest/gtest.h>

TEST (VelocityCurve, BuildsTheBezierTable)
{
    VelocityCurve::Table table {};

    // A handle on the diagonal takes the linear branch and gives the identity.
    VelocityCurve::build (table, 0.5f, 0.5f);
    for (int v = 0; v < 128; ++v)
        EXPECT_NEAR (table[(size_t) v], (float) v / 127.0f, 1e-6f) << v;

    // Any handle: the ends are 0 and 1, the curve never falls, and it bends toward the handle.
    struct Case
    {
        float hx, hy;
        bool above;
    };
    for (const auto& c : { Case { 0.63f, 0.54f, false }, Case { 0.2f, 0.8f, true }, Case { 0.9f, 0.1f, false }, Case { 0.0f, 1.0f, true } })
    {
        VelocityCurve::build (table, c.hx, c.hy);
        EXPECT_NEAR (table[0], 0.0f, 1e-6f);
        EXPECT_NEAR (table[127], 1.0f, 1e-6f);

        for (int v = 1; v < 128; ++v)
            EXPECT_GE (table[(size_t) v] + 1e-6f, table[(size_t) v - 1]) << c.hx << " " << v;

        EXPECT_EQ (table[64] > 64.0f / 127.0f, c.above) << c.hx;
    }
}

TEST (VelocityCurve, ResetAndHandOffInOneBlockLeaveTheCurveOfTheHandle)
{
    VelocityCurve curve;
    VelocityCurve::Table expected {};
    VelocityCurve::build (expected, 0.2f, 0.9f);

    // Built for the handle, reset (a preparation), then the same handle again: the reset must not
    // leave the linear table standing for a handle that did not move.
    curve.tableFor (0.2f, 0.9f);
    curve.reset();

    for (int v = 0; v < 128; ++v)
        EXPECT_NEAR (curve.getTable()[(size_t) v], (float) v / 127.0f, 1e-6f) << v;

    EXPECT_EQ (curve.tableFor (0.2f, 0.9f), expected);
    EXPECT_EQ (curve.getHandle(), (std::array<float, 2> { 0.2f, 0.9f }));

    // Unchanged handle: the same table, not rebuilt from anything else.
    EXPECT_EQ (&curve.tableFor (0.2f, 0.9f), &curve.getTable());
    EXPECT_EQ (curve.getTable(), expected);
}
