#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// The style of a hand-inked stroke. Every field enters the stroke's cache key.
struct InkStrokeStyle
{
    float width = 1.2f;   // nominal width in design units
    float opacity = 1.0f; // every alpha of the stroke is a fraction of it
    bool breaks = true;   // pen breaks (only with `textured`)
    bool textured = true; // dry patches, and with `breaks` the pen breaks
    float dryness = 1.0f; // 1 a normal pen; more gives more variation, patches and breaks
    bool dashed = false;  // a row of short dashes
};

// A value that wanders along the stroke: ascending positions (0 … L) and one value per position.
struct InkJitterProfile
{
    std::vector<float> positions;
    std::vector<float> values;

    // The value at distance t, eased by a cosine between neighbouring entries.
    float valueAt (float t) const;
};

// A local change of the stroke around one distance: a dry patch or a pen break.
struct InkBlot
{
    float centre;
    float radius;
    float alphaTarget;
    float widthFactor;
};

// One sample of a stroke, relative to the stroke's anchor.
struct InkSample
{
    juce::Point<float> point;
    juce::Point<float> normal;
    float halfWidth;
    float alpha;
};

// Draws alternate value, step, value, … and end with the value at L. A step that is not finite
// or not positive jumps to L; a length that is not finite gives the single entry at 0.
InkJitterProfile makeInkJitterProfile (juce::Random& random, float length, float stepMin, float stepMax,
                                       float valueMin, float valueMax);

// The part of every ink cache key that depends on seed and style, e.g. "7511|12|100|100".
juce::String makeInkCacheKey (int seed, const InkStrokeStyle& style);

// The ideal path of a stroke: the base point and unit normal at distance t, relative to the anchor.
using InkGeometry = std::function<void (float t, juce::Point<float>& base, juce::Point<float>& normal)>;

// The samples of a stroke of the given length (finite, non-negative) along the geometry.
std::vector<InkSample> sampleInkStroke (int seed, const InkStrokeStyle& style, float length, const InkGeometry& geometry);
