#pragma once

#include <juce_graphics/juce_graphics.h>

// The two large textures of the house, decoded once per process on first use and shared by all
// who draw them (the editor's backdrop, the overlays' paper panels): the embedded paper texture
// with its brightness as alpha at gain 3.5, and the dust overlay at gain 2.0. An image that cannot
// be found or decoded stays null. Message thread.
//
// Both are drawn only at the design size or below (1134 × 680 units, where they cover the area
// at about a quarter of their size), so they are decoded at half their size: libjpeg scales while
// it decodes, which costs a quarter of the time and memory of the whole picture (about 12 and
// 9 MB instead of 48 and 35).
const juce::Image& paperTexture();
const juce::Image& dustTexture();

// The paper texture scaled to cover a width × height area, centred and cropped on one axis, at
// medium resampling quality: an image of exactly that size (null when the texture is missing or
// the size is empty). The last size asked for is kept, since an overlay's panel asks for the same
// size on every opening. Message thread.
const juce::Image& paperTextureCovering (int width, int height);

constexpr float paperTextureGain = 3.5f;
constexpr float dustTextureGain = 2.0f;
constexpr int paperTextureReduction = 2;

// Decodes JPEG bytes at 1 / reduction of their size (rounded up) into an ARGB image whose colour
// bytes stay as decoded and whose alpha is their luminance at the gain (loadLuminanceAlphaImage's
// rule). Null for bytes that are not a JPEG or a reduction below 1.
juce::Image decodeLuminanceAlphaJpeg (const void* data, int size, int reduction, float gain);
