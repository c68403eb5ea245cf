#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills the image's alpha with the context's current colour or brush, through the transform.
// The clip is first reduced to the image's transformed bounds: the software renderer otherwise
// spends time in proportion to the whole clip region rather than to the image.
void drawAlphaMask (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform);
