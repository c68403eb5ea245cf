#include "AlphaMask.h"

void drawAlphaMask (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform)
{
    if (! image.isValid())
        return;

    const auto area = image.getBounds().toFloat().transformedBy (transform).getSmallestIntegerContainer().expanded (1);
    juce::Graphics::ScopedSaveState saved (g);
    if (g.reduceClipRegion (area))
        g.drawImageTransformed (image, transform, true);
}
