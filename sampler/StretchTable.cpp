/*
 * Keeps one cubic table beside the amount it was built from, so an unchanged amount costs a single
 * comparison.
 */
#include "sampler/StretchTable.h"

#include <cstddef>

void StretchTable::build (Table& table, float amount) noexcept
{
    for (size_t m = 0; m < table.size(); ++m)
    {
        // Note 127 gives t = 1, so 25 cents at amount 1; note 22 gives t = -0.5, so -3.125.
        const float t = ((float) m - 57.0f) / 70.0f;
        table[m] = t * t * t * 25.0f * amount;
    }
}

const StretchTable::Table& StretchTable::tableFor (float amount) noexcept
{
    if (amount != builtFor)
    {
        build (table, amount);
        builtFor = amount;
    }

    return table;
}

void StretchTable::reset() noexcept
{
    build (table, 0.0f);
    builtFor = -1.0f;
}
