#pragma once

#include "InkStroke.h"

// Hand-inked lines, arcs and boxes, drawn with the context's current colour or brush. Each stroke
// is sampled and rendered once, at twice the design resolution, and kept in a cache keyed by its
// shape, seed and style (not its position). Coordinates that are not finite draw nothing.

// Nothing when the two points are less than 0.75 apart.
void drawInkStroke (juce::Graphics& g, int seed, const InkStrokeStyle& style, juce::Point<float> start, juce::Point<float> end);

// Angles in radians, 0 pointing up and growing clockwise. Nothing when the radius is below 1 or
// the arc is shorter than 0.75.
void drawInkArc (juce::Graphics& g, int seed, const InkStrokeStyle& style, juce::Point<float> centre, float radius,
                 float startAngle, float endAngle);

// Four strokes (square corners, overshooting) or four strokes and four arcs (corner radius above
// 0.5). Nothing when the area is less than 2 wide or high.
void drawInkBox (juce::Graphics& g, int seed, const InkStrokeStyle& style, juce::Rectangle<float> area, float cornerRadius);

// A rendered stroke: white, the ink in its alpha, at twice the design resolution; null for a
// stroke of no width. `origin` is its top-left corner relative to the stroke's anchor.
struct InkCacheEntry
{
    juce::Image image;
    juce::Point<float> origin;
};

// Renders samples into a cache entry.
InkCacheEntry renderInkSamples (const std::vector<InkSample>& samples);

// Entries in each cache, and strokes rendered since the program started.
struct InkCacheStats
{
    int lineEntries = 0;
    int arcEntries = 0;
    int renders = 0;
};
InkCacheStats getInkCacheStats();

// The most entries each cache holds; the next new key empties it.
constexpr size_t maxInkCacheEntries = 513;
