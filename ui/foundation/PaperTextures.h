#pragma once

#include <juce_graphics/juce_graphics.h>

// The two large textures of the house, decoded once per process on first use and shared by all
// who draw them (the editor's backdrop, the overlays' paper panels): the embedded paper texture
// with its brightness as alpha at gain 3.5 (about 48 MB), and the dust overlay at gain 2.0 (about
// 35 MB). An image that cannot be found or decoded stays null. Message thread.
const juce::Image& paperTexture();
const juce::Image& dustTexture();

constexpr float paperTextureGain = 3.5f;
constexpr float dustTextureGain = 2.0f;
