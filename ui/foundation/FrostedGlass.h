#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the interface shows under the component, drawn by its host surface (the child of the
// editor on the way up to the component; the top-level component when no editor lies above it)
// with the component hidden, at scale 1. Null when the component has no parent, no size, or is
// its own host surface.
//
// The component is hidden while the snapshot is taken and shown again, so it gets two visibility
// notifications, and hiding it hands keyboard focus away from it and its children: an owner that
// refreshes its backdrop from those notifications must guard against re-entering, and must not
// refresh while one of its children has the focus.
juce::Image snapshotBehind (juce::Component& component);

// A softly blurred copy of the same size: halved, box-blurred three times along rows then columns
// (13 taps, edges repeated), scaled back. Null for a null image.
juce::Image makeFrostedImage (const juce::Image& source);

// The image scaled to a new size as juce::Image::rescaled draws it at medium or high quality
// (bilinear, the same sample positions and rounding), within a few levels of its bytes (its edge
// pixels and its own stepping differ by a little), several times faster. A premultiplied ARGB
// image; any other is handed to rescaled. The image itself when the size is its own.
juce::Image rescaledBilinear (const juce::Image& source, int width, int height);

// A 13-tap box blur in place along rows or down columns, every byte of a pixel on its own.
void boxBlurHorizontal (juce::Image::BitmapData& bitmap);
void boxBlurVertical (juce::Image::BitmapData& bitmap);
