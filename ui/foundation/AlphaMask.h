#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills the image's alpha with the context's current colour or brush, through the transform.
// The clip is first reduced to the image's transformed bounds: the software renderer otherwise
// spends time in proportion to the whole clip region rather than to the image. A transform that
// is not finite, or that puts the image far beyond any context, draws nothing.
void drawAlphaMask (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& transform);
