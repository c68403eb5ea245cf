#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The embedded icons.
using IconId = int;
namespace IconIds
{
    constexpr IconId prev = 0;
    constexpr IconId next = 1;
    constexpr IconId close = 2;
}

// Draws the icon filled with the colour, fitted into the area and rotated by `rotation` radians
// about its centre. Nothing for an empty area, a missing icon or numbers that are not finite.
void drawIcon (juce::Graphics& g, IconId id, juce::Colour colour, juce::Rectangle<float> area, float rotation);

// The icon's mask for a drawing size of `size` units: twice that many pixels on its longer side.
// Made once per icon and size (sizes above 1024 share the 1024 mask); null for a missing icon.
juce::Image getIconMask (IconId id, int size);

// A copy of the image in ARGB whose alpha is stretched so that its most opaque pixel is opaque.
juce::Image makeIconMask (const juce::Image& source);

// Halves the image while it is at least twice the target size, then resamples it to exactly
// width × height. A plain rescale below one half skips most source pixels.
juce::Image downscaleByHalving (const juce::Image& source, int width, int height);

// An ARGB copy of exactly width × height pixels, each the average of the source area it covers
// (partly covered source pixels weighed by their share): a one-pixel stroke keeps its weight at
// any reduction. Null for a null source or a size that is not positive.
juce::Image downscaleByAveraging (const juce::Image& source, int width, int height);

// One-pixel paper specks over (0, 0, width, height): one per 140 square pixels, none below that.
struct GrainSpeck
{
    int x;
    int y;
    juce::uint8 alpha;
};
std::vector<GrainSpeck> makeGrainSpecks (int width, int height, int seed, float maxAlpha);
void paintGrain (juce::Graphics& g, int width, int height, int seed, float maxAlpha);

// A hand-drawn horizontal rule through the area's vertical centre, fading in and out over
// `fadeLength` (at least 5 % of the width), with a few ink dots.
struct InkRuleDot
{
    juce::Point<float> centre;
    float radius;
    juce::uint8 alpha;
};
struct InkRuleShape
{
    std::vector<juce::Point<float>> points; // the wandering line, one more point than segments
    float fade = 0.0f;                      // fraction of the width over which each end fades
    int candidateDots = 0;
    std::vector<InkRuleDot> dots; // the candidates that lie clear of the fades
};
InkRuleShape makeInkRuleShape (juce::uint8 alpha, int seed, juce::Rectangle<float> area, float fadeLength);
void drawInkRule (juce::Graphics& g, juce::uint32 colour, int seed, juce::Rectangle<float> area, float fadeLength);

// Decodes the image and turns its brightness into alpha (scaled by the gain); the colour bytes stay
// as decoded. Null when the data cannot be decoded.
juce::Image loadLuminanceAlphaImage (const void* data, int size, float gain);

// The alpha a colour gets there: min(255, luminance × gain), luminance = (54 R + 183 G + 18 B + 128)
// / 256, with the gain given as its factor (the gain × 256 as a whole number; 0 when not finite).
juce::int64 luminanceAlphaFactor (float gain);
inline juce::uint8 luminanceAlpha (juce::uint8 r, juce::uint8 g, juce::uint8 b, juce::int64 factor)
{
    const auto luminance = (54 * r + 183 * g + 18 * b + 128) >> 8;
    const auto scaled = factor * luminance;
    return static_cast<juce::uint8> (scaled > 255 ? std::min<juce::int64> (255, scaled >> 8) : 0);
}
