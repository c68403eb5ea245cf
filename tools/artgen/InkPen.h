#pragma once

#include "ui/foundation/InkDrawing.h"

#include <initializer_list>

// Draws the house ink into a sheet: a context scaled by 2, so that strokes rendered at twice the
// design units land 1:1 on the sheet's pixels. Every stroke takes the next seed of the pen, so a
// sheet drawn twice is drawn the same.
class InkPen
{
public:
    using P = juce::Point<float>;

    InkPen (juce::Graphics& context, int firstSeed, juce::Colour colour);

    InkStrokeStyle style;

    void setColour (juce::Colour colour);
    void line (P a, P b);
    void polyline (std::initializer_list<P> points);
    void polyline (const std::vector<P>& points);
    void arc (P centre, float radius, float startAngle, float endAngle);
    void circle (P centre, float radius);
    void box (juce::Rectangle<float> area, float cornerRadius);
    // A long curve in one smooth stroke of the style's width, round-ended: a polyline of many short
    // strokes would bead where each stroke starts.
    void curve (const juce::Path& path);

    juce::Graphics& g;

private:
    int seed;
};
