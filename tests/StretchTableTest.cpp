/*
 * Checks the cents built for amounts 0 and 1, then that a reset table is refilled on request.
 */
#include "sampler/StretchTable.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (StretchTable, BuildsCentsAndRebuildsAfterAReset)
{
    StretchTable::Table table {};
    StretchTable::build (table, 0.0f);
    for (float cents : table)
        EXPECT_EQ (cents, 0.0f);

    StretchTable::build (table, 1.0f);
    EXPECT_NEAR (table[127], 25.0f, 1e-4f);
    EXPECT_EQ (table[57], 0.0f);
    EXPECT_NEAR (table[21], -3.40f, 0.01f);

    // A reset leaves the flat table (negative zeros below note 57) and forgets the amount.
    StretchTable stretch;
    stretch.tableFor (1.0f);
    stretch.reset();
    // -0.0f equals 0.0f in a comparison, so the sign bit is tested instead.
    EXPECT_TRUE (std::signbit (stretch.getTable()[0]));
    EXPECT_EQ (stretch.getTable()[127], 0.0f);
    EXPECT_EQ (stretch.getAmount(), -1.0f);
    // Same amount as before the reset, so a stale cached amount would return the flat table here.
    EXPECT_EQ (stretch.tableFor (1.0f), table);
}
