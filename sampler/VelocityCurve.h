#pragma once

#include <array>

/** The velocity response the voices look their note-on velocity up in: 128 entries, rebuilt only
    when the curve's handle moves. The engine is its one writer (tableFor in its block, before the
    voices render; reset, while no block runs); the voices read the table in place.

    Audio thread for tableFor; host thread for reset. No allocation. */
class VelocityCurve
{
public:
    using Table = std::array<float, 128>;

    VelocityCurve() noexcept { reset(); }

    /** Entry v is the height at x = v / 127 of the quadratic Bezier curve from (0, 0) to (1, 1)
        with its handle at (hx, hy). A handle on the diagonal is linear. */
    static void build (Table& table, float handleX, float handleY) noexcept;

    /** The table for the handle (hx, hy), rebuilt when the handle differs from the one it was
        last built for. */
    const Table& tableFor (float handleX, float handleY) noexcept;

    /** The linear table (entry v = v / 127), and the next tableFor rebuilds whatever its handle. */
    void reset() noexcept;

    const Table& getTable() const noexcept { return table; }

    /** The handle the table was built for; (-1, -1) after a reset. */
    const std::array<float, 2>& getHandle() const noexcept { return handle; }

private:
    Table table {};
    std::array<float, 2> handle { -1.0f, -1.0f }; // the handle the table was built for; -1 = none
};
