#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Index into the fixed table of 40 embedded sprite sheets (0 … 39).
using SpriteId = int;

constexpr int spriteCount = 40;

// A decoded sheet and where its ink lies, in image pixels.
struct SpriteEntry
{
    juce::Image image;                         // ARGB; null when missing or undecodable
    juce::Rectangle<int> bounds;               // pixels with alpha above 5; the whole image if none
    std::array<juce::Rectangle<int>, 4> bands; // bands 1 … 4 of the track sheets; empty elsewhere
    juce::Rectangle<int> contentBox;           // inside the frame of the two box sheets; empty elsewhere
};

// The resource name of a sprite id.
const char* spriteResourceName (SpriteId id);

// Decodes the sheet on the first call for the id (never again, even when that fails) and keeps it
// for the program's life.
const SpriteEntry& getSprite (SpriteId id);

// Measures bounds, bands and content box of an ARGB image as the sheet of that id.
SpriteEntry measureSprite (const juce::Image& image, SpriteId id);

// Draws the sheet (band 0 or any value other than 1 … 4) or one band as a mask in the tint: the
// area's left edge at x, its width stretched to `width`, half its pixel height, centred on centreY.
// False, having drawn nothing, when there is no image or the width is not positive. Leaves the
// context's colour at the tint and its resampling quality high.
bool drawSprite (juce::Graphics& g, SpriteId id, juce::Colour tint, int band, float x, float width, float centreY);

// Sheets decoded since the program started.
struct SpriteCacheStats
{
    int decodes = 0;
};
SpriteCacheStats getSpriteCacheStats();

// Sprite ids used by this foundation.
namespace SpriteIds
{
    constexpr SpriteId meterTracks = 1;
    constexpr SpriteId faderTracks = 3;
    constexpr SpriteId box = 8;
    constexpr SpriteId boxOff = 9;
    constexpr SpriteId noSigil = 35;
}
