#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// One image of the house artwork: its file name in resources/, its exact pixel size and how it is
// drawn. PNGs are ARGB with the shape in alpha; JPEGs are opaque RGB.
struct ArtImage
{
    juce::String file;
    int width;
    int height;
    std::function<juce::Image()> draw;

    bool isJpeg() const { return file.endsWith (".jpg"); }
};

// Every image the interface embeds, in a fixed order.
const std::vector<ArtImage>& houseArt();

// The encoded bytes of a drawn image, as committed: PNG of the ARGB image, or JPEG at quality 0.85.
juce::MemoryBlock encodeArt (const ArtImage& art, const juce::Image& image);

// Line-art colour of the sheets, the icons' near-white and the wordmark's white.
namespace ArtColours
{
    constexpr juce::uint32 lineInk = 0xffe6d9c8;
    constexpr juce::uint32 iconInk = 0xfff3ece3;
    constexpr juce::uint32 wordmarkInk = 0xffffffff;
}

// Opaque textures and the coloured piano seen from above.
juce::Image drawPaperTexture (int width, int height);
juce::Image drawDustOverlay (int width, int height);
juce::Image drawIntroBackground (int width, int height);
juce::Image drawPianoFromAbove (int width, int height);
