#include "render/MelodyIntervals.h"

namespace
{
    /* The melodic step table. Three rows are given (after a step of 0, +2 and +12). The others
       follow one rule, built once:
       - after 0 < s <= 2 the row moves linearly from the 0-row to the +2-row, after 2 < s <= 12
         from the +2-row to the +12-row;
       - after 12 < s <= 24 it moves from the +12-row to a +24-row: the +12-row with the leap back
         of -24 raised to 0.24 and the other steps scaled to keep the sum 1;
       - a falling previous step mirrors the rising one (step c becomes -c), except that the
         far end leans harder on the leap back: after -24 the +24 step has 0.42 (the mirrored
         +12-row with +24 raised to 0.42 and the rest scaled), reached linearly from -12.
       Every row is finally normalised to sum 1. */
    using Row = std::array<float, MelodyIntervals::steps>;

    constexpr Row afterUnison { 0.0541f, 0.0023f, 0.0055f, 0.0069f, 0.0069f, 0.0110f, 0.0037f, 0.0106f, 0.0107f, 0.0112f,
                                0.0056f, 0.0021f, 0.0700f, 0.0039f, 0.0102f, 0.0250f, 0.0209f, 0.0275f, 0.0128f, 0.0303f,
                                0.0348f, 0.0437f, 0.0278f, 0.0198f, 0.1497f, 0.0155f, 0.0243f, 0.0394f, 0.0297f, 0.0278f,
                                0.0107f, 0.0251f, 0.0192f, 0.0192f, 0.0092f, 0.0029f, 0.0665f, 0.0024f, 0.0053f, 0.0056f,
                                0.0098f, 0.0088f, 0.0033f, 0.0103f, 0.0045f, 0.0046f, 0.0030f, 0.0012f, 0.0450f };
    constexpr Row afterSecond { 0.0719f, 0.0049f, 0.0046f, 0.0108f, 0.0058f, 0.0148f, 0.0050f, 0.0102f, 0.0141f, 0.0082f,
                                0.0158f, 0.0010f, 0.0365f, 0.0065f, 0.0077f, 0.0197f, 0.0159f, 0.0220f, 0.0100f, 0.0221f,
                                0.0330f, 0.0379f, 0.1532f, 0.0134f, 0.0107f, 0.0990f, 0.1023f, 0.0314f, 0.0239f, 0.0184f,
                                0.0077f, 0.0166f, 0.0104f, 0.0091f, 0.0138f, 0.0020f, 0.0214f, 0.0029f, 0.0038f, 0.0087f,
                                0.0050f, 0.0073f, 0.0030f, 0.0059f, 0.0050f, 0.0037f, 0.0058f, 0.0006f, 0.0366f };
    constexpr Row afterOctave { 0.1285f, 0.0044f, 0.0063f, 0.0125f, 0.0131f, 0.0172f, 0.0069f, 0.0182f, 0.0178f, 0.0234f,
                                0.0182f, 0.0157f, 0.0739f, 0.0190f, 0.0199f, 0.0369f, 0.0365f, 0.0329f, 0.0147f, 0.0403f,
                                0.0343f, 0.0425f, 0.0313f, 0.0186f, 0.0221f, 0.0160f, 0.0194f, 0.0214f, 0.0241f, 0.0177f,
                                0.0057f, 0.0180f, 0.0099f, 0.0127f, 0.0068f, 0.0026f, 0.0414f, 0.0021f, 0.0038f, 0.0063f,
                                0.0087f, 0.0062f, 0.0026f, 0.0079f, 0.0038f, 0.0049f, 0.0035f, 0.0017f, 0.0477f };

    constexpr float leapBackAfterRise = 0.24f, leapBackAfterFall = 0.42f;

    Row blend (const Row& a, const Row& b, float t)
    {
        Row r {};

        for (size_t c = 0; c < r.size(); ++c)
            r[c] = a[c] + (b[c] - a[c]) * t;

        return r;
    }

    Row mirrored (const Row& a)
    {
        Row r {};

        for (size_t c = 0; c < r.size(); ++c)
            r[c] = a[r.size() - 1 - c];

        return r;
    }

    Row withWeight (Row row, size_t column, float weight)
    {
        float others = 0.0f;

        for (size_t c = 0; c < row.size(); ++c)
            if (c != column)
                others += row[c];

        for (size_t c = 0; c < row.size(); ++c)
            row[c] = c == column ? weight : row[c] * (1.0f - weight) / others;

        return row;
    }

    Row risingRow (int s)
    {
        if (s <= 2)
            return blend (afterUnison, afterSecond, (float) s / 2.0f);

        if (s <= 12)
            return blend (afterSecond, afterOctave, (float) (s - 2) / 10.0f);

        return blend (afterOctave, withWeight (afterOctave, 0, leapBackAfterRise), (float) (s - 12) / 12.0f);
    }

    Row fallingRow (int s) // s > 0: after a step of -s
    {
        if (s <= 12)
            return mirrored (risingRow (s));

        const auto atOctave = mirrored (afterOctave);
        return blend (atOctave, withWeight (atOctave, MelodyIntervals::steps - 1, leapBackAfterFall),
                      (float) (s - 12) / 12.0f);
    }

    MelodyIntervals::Table makeIntervalTable()
    {
        MelodyIntervals::Table table {};

        for (int r = 0; r < MelodyIntervals::steps; ++r)
        {
            const int s = r - 24;
            auto row = s >= 0 ? risingRow (s) : fallingRow (-s);
            float sum = 0.0f;

            for (auto v : row)
                sum += v;

            for (auto& v : row)
                v /= sum;

            table[(size_t) r] = row;
        }

        return table;
    }
}

const MelodyIntervals::Table& MelodyIntervals::table()
{
    static const Table built = makeIntervalTable();
    return built;
}
