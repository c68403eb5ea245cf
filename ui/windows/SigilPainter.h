#pragma once

#include <juce_graphics/juce_graphics.h>

// Paints a moment's sigil from hand-inked strokes when its sprite has no image: white on a
// transparent 128 × 128 image (and filled shapes on a second one), so that both serve as masks
// the card tints. Figures are designed in a 44 × 44 box. The strokes are seeded by the name's
// hash and their order in the figure, so a name's sigil is the same on every run.
class SigilPainter
{
public:
    explicit SigilPainter (int seed);

    // The figure of a moment name (any name without a figure of its own gets the diamond), and
    // the save card's plus sign.
    void paintFigure (const juce::String& name);
    void paintSaveFigure();

    void quad (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3);
    void line (float x1, float y1, float x2, float y2);
    void dot (float x, float y);
    void disc (juce::Rectangle<float> box);
    void ring();
    void arc (float startAngle, float endAngle);
    void fillShape (const juce::Path& path);

    static constexpr int imageSize = 128;
    static constexpr float designSize = 44.0f;

    juce::Image image;
    juce::Image shapeLayer; // null unless the figure fills a shape
    const float scale = static_cast<float> (imageSize) / designSize;
    const int seed;
    int counter = 0;

private:
    // seed × 97 + counter + 1 in 64 bits, counting the stroke; the stroke seed is its low 32 bits.
    juce::int64 nextWideSeed();
    int nextStrokeSeed();
    static int narrowSeed (juce::int64 wide);
    juce::Point<float> scaled (juce::Point<float> p) const { return p * scale; }
};
