/*
 * Draws an image as a mask for the current fill, turning away invalid images and unusable
 * transforms before it narrows the clip.
 */
#include "AlphaMask.h"

#include <cmath>

void drawAlphaMask (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform)
{
    if (! image.isValid())
        return;

    const auto bounds = image.getBounds().toFloat().transformedBy (transform);
    constexpr float limit = 1.0e7f; // beyond any context; also rules out NaN and infinity
    // Comparisons with NaN are false, so negating the whole conjunction rejects it too.
    if (! (std::abs (bounds.getX()) < limit && std::abs (bounds.getY()) < limit && bounds.getWidth() < limit
           && bounds.getHeight() < limit))
        return;

    const auto area = bounds.getSmallestIntegerContainer().expanded (1);
    juce::Graphics::ScopedSaveState saved (g);
    if (g.reduceClipRegion (area))
        g.drawImageTransformed (image, transform, true);
}
