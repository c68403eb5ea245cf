#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Two drawings the resting window repeats on every frame of its grain, written straight into the
// pixels of a context that is JUCE's software renderer (the one every window and image paints
// through here): an image copied onto whole device pixels, and squares of one unit. Each gives
// the pixels the renderer's own drawing gives (the same pixel operations over the same clip)
// without its per-call and per-pixel machinery. Where the renderer's state allows no such shortcut
// (another kind of context, a clip that is not a list of whole rectangles, a transform that is not
// a whole-pixel translation or a whole-number scale, a translucent fill, a target that is not
// ARGB) each returns false having drawn nothing, and the caller draws as usual.
class DirectPixels
{
public:
    // Draws `image` as g.drawImageTransformed (image, transform) does where that comes down to a
    // whole-pixel copy (a translation at the lowest quality or onto whole pixels) at full opacity.
    static bool copyImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform);

    // Fills the unit square at `offset + p` for each of `points` lying in `area` (user space), as
    // g.fillRect (x, y, 1, 1) with the current colour does for each in turn, where the transform
    // is a whole-pixel translation or a whole-number scale with a whole-pixel offset.
    static bool fillUnitSquares (juce::Graphics& g, const std::vector<juce::Point<int>>& points, juce::Point<int> offset,
                                 juce::Rectangle<int> area);
};
