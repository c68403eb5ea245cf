#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The pen strokes of the piano seen from the side, as (x, y) fractions of its frame, in the order
// the face reveals them. The piano sheet is drawn along them; the gallery draws them over it.
inline const std::vector<std::vector<juce::Point<float>>>& pianoOutline()
{
    static const std::vector<std::vector<juce::Point<float>>> lines {
        // clang-format off
        { { 0.115f, 0.487f }, { 0.35f, 0.478f }, { 0.7f, 0.472f }, { 0.955f, 0.47f }, { 0.985f, 0.492f }, { 0.988f, 0.56f },
          { 0.982f, 0.638f }, { 0.66f, 0.65f }, { 0.3f, 0.657f }, { 0.118f, 0.655f }, { 0.114f, 0.56f }, { 0.116f, 0.487f } },
        // clang-format on
        { { 0.022f, 0.548f }, { 0.115f, 0.542f } },
        { { 0.022f, 0.548f }, { 0.021f, 0.618f } },
        { { 0.021f, 0.618f }, { 0.117f, 0.622f } },
        { { 0.024f, 0.578f }, { 0.114f, 0.574f } },
        { { 0.165f, 0.478f }, { 0.5f, 0.3f }, { 0.8f, 0.155f }, { 0.925f, 0.098f } },
        { { 0.182f, 0.464f }, { 0.51f, 0.29f }, { 0.79f, 0.153f }, { 0.91f, 0.11f } },
        { { 0.91f, 0.11f }, { 0.9255f, 0.0985f } },
        { { 0.565f, 0.472f }, { 0.655f, 0.252f } },
        { { 0.148f, 0.658f }, { 0.137f, 0.9f } },
        { { 0.174f, 0.659f }, { 0.166f, 0.901f } },
        { { 0.864f, 0.643f }, { 0.874f, 0.9f } },
        { { 0.896f, 0.641f }, { 0.902f, 0.9f } },
        { { 0.318f, 0.657f }, { 0.327f, 0.795f } },
        { { 0.36f, 0.657f }, { 0.349f, 0.795f } },
        { { 0.312f, 0.797f }, { 0.356f, 0.797f } },
        { { 0.322f, 0.797f }, { 0.322f, 0.826f } },
        { { 0.334f, 0.797f }, { 0.334f, 0.828f } },
        { { 0.346f, 0.797f }, { 0.346f, 0.826f } },
    };
    return lines;
}
