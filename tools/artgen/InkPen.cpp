/*
 * Each line, arc or box draws in the current style with one seed and then steps the seed by one,
 * so adding or reordering strokes changes the look of every later one.
 */
#include "InkPen.h"

#include <cmath>

InkPen::InkPen (juce::Graphics& context, int firstSeed, juce::Colour colour) : g (context), seed (firstSeed)
{
    g.setColour (colour);
}

void InkPen::setColour (juce::Colour colour)
{
    g.setColour (colour);
}

void InkPen::line (P a, P b)
{
    drawInkStroke (g, seed++, style, a, b);
}

void InkPen::polyline (std::initializer_list<P> points)
{
    polyline (std::vector<P> (points));
}

void InkPen::polyline (const std::vector<P>& points)
{
    // Writing i + 1 < size() keeps an empty list from wrapping below zero. Three points give two
    // strokes and use two seeds.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        line (points[i], points[i + 1]);
}

void InkPen::arc (P centre, float radius, float startAngle, float endAngle)
{
    drawInkArc (g, seed++, style, centre, radius, startAngle, endAngle);
}

void InkPen::circle (P centre, float radius)
{
    arc (centre, radius, 0.0f, juce::MathConstants<float>::twoPi);
}

void InkPen::box (juce::Rectangle<float> area, float cornerRadius)
{
    drawInkBox (g, seed++, style, area, cornerRadius);
}

void InkPen::curve (const juce::Path& path)
{
    // Uses no seed, so a curve leaves later strokes unchanged.
    g.strokePath (path, juce::PathStrokeType (style.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
