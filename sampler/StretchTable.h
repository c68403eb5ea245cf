#pragma once

#include <array>

/** Stretch tuning in cents per MIDI note, rebuilt only when "stretchTuning" moves. The engine is
    its one writer (tableFor in its block, before the voices render; reset, while no block runs);
    the voices read the table in place.

    Audio thread for tableFor; host thread for reset. No allocation. */
class StretchTable
{
public:
    using Table = std::array<float, 128>;

    StretchTable() noexcept { reset(); }

    /** Entry m = ((m - 57) / 70)^3 * 25 * amount cents; note 57 stays put. */
    static void build (Table& table, float amount) noexcept;

    /** The table for `amount`, rebuilt when it differs from the amount it was last built for. */
    const Table& tableFor (float amount) noexcept;

    /** The table for an amount of 0, and the next tableFor rebuilds whatever its amount. */
    void reset() noexcept;

    const Table& getTable() const noexcept { return table; }

    /** The amount the table was built for; -1 after a reset. */
    float getAmount() const noexcept { return builtFor; }

private:
    Table table {};
    float builtFor = -1.0f; // the amount the table was built for; -1 = none
};
