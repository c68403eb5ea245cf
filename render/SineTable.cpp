/*
 * Computes each entry in double precision, rounding to float when stored.
 */
#include "render/SineTable.h"

#include <cmath>

void SineTable::fill() noexcept
{
    for (int i = 0; i < size; ++i)
        values[(size_t) i] = (float) std::sin (2.0 * 3.14159265358979323846 * i / size);
}
