/*
 * Supplies rhythmic figures as step arrays of hits and accents. Five are read from short text
 * patterns; the other three take their hits from a recursive even spread and their accents from a
 * sine curve. All eight sit in one static table indexed by rhythm, and the accent of a bar's
 * sixteenths is a separate lookup.
 */
#include "render/RaindropFigures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace
{
    constexpr std::array<float, 16> accentPattern { 1.0f, 0.15f, 0.3f, 0.15f, 0.55f, 0.15f, 0.3f, 0.15f,
                                                    0.8f, 0.15f, 0.3f, 0.15f, 0.55f, 0.15f, 0.3f, 0.15f };

    RaindropFigures::Figure fixedFigure (const char* text, std::initializer_list<float> accents)
    {
        RaindropFigures::Figure figure;
        auto accent = accents.begin();

        // The loop header also counts figure.steps, so the text's length sets the figure's: "x..."
        // has 4 steps.
        for (int i = 0; text[i] != 0 && i < 16; ++i, ++figure.steps)
        {
            if (text[i] == 'x')
            {
                figure.hit[(size_t) i] = true;
                figure.accent[(size_t) i] = accent != accents.end() ? *accent++ : 1.0f;
            }
        }

        return figure;
    }

    RaindropFigures::Figure euclideanFigure (int rhythm)
    {
        // Rhythms 5, 6 and 7 give 6 hits in 13 steps, 7 in 14 and 8 in 15.
        auto figure = RaindropFigures::euclidean (rhythm + 8, (int) ((float) rhythm / 7.0f * 5.0f) + 3);

        for (int i = 0; i < figure.steps; ++i)
            if (figure.hit[(size_t) i])
                figure.accent[(size_t) i] = i == 0 ? 1.0f : 0.5f + 0.3f * std::sin (0.7f * (float) i);

        return figure;
    }
}

RaindropFigures::Figure RaindropFigures::euclidean (int steps, int hits)
{
    Figure figure;
    steps = std::clamp (steps, 0, 16);
    hits = std::clamp (hits, 0, steps);

    std::array<int, 18> counts {}, remainders {};
    int divisor = steps - hits;
    remainders[0] = hits;
    int level = 0;

    if (hits > 0)
    {
        do
        {
            // The divisor is nonzero here: the first is hits, checked above, and the loop goes on
            // only while the remainder exceeds 1.
            counts[(size_t) level] = divisor / remainders[(size_t) level];
            remainders[(size_t) level + 1] = divisor % remainders[(size_t) level];
            divisor = remainders[(size_t) level];
            ++level;
        } while (remainders[(size_t) level] > 1 && level < 16);
    }

    counts[(size_t) level] = divisor;

    const auto append = [&figure, steps] (bool hit) {
        if (figure.steps < steps)
            figure.hit[(size_t) figure.steps++] = hit;
    };

    // Level -1 writes a rest and -2 a hit; a higher level repeats the one below it, then adds the
    // one under that. For 8 steps and 3 hits the counts are 1, 1, 2 and the result is .x..x..x
    const std::function<void (int)> build = [&] (int l) {
        if (l == -1)
            return append (false);

        if (l == -2)
            return append (true);

        for (int i = 0; i < counts[(size_t) l]; ++i)
            build (l - 1);

        if (remainders[(size_t) l] != 0)
            build (l - 2);
    };

    build (level);
    figure.steps = steps;
    return figure;
}

const RaindropFigures::Figure& RaindropFigures::motif (int rhythm)
{
    static const std::array<Figure, 8> figures {
        fixedFigure ("x...", { 1.0f }),
        fixedFigure ("x..x..x.", { 1.0f, 0.8f, 0.6f }),
        fixedFigure ("x.x.x.x.", { 1.0f, 0.6f, 0.8f, 0.5f }),
        fixedFigure ("..x..x..x...x...", { 0.9f, 1.0f, 0.7f, 0.6f }),
        fixedFigure ("x..........x....", { 1.0f, 0.6f }),
        euclideanFigure (5),
        euclideanFigure (6),
        euclideanFigure (7),
    };

    return figures[(size_t) std::clamp (rhythm, 0, 7)];
}

float RaindropFigures::sixteenthAccent (int sixteenth) noexcept
{
    // The mask wraps negative indexes too: -1 gives 15.
    return accentPattern[(size_t) (sixteenth & 15)];
}
