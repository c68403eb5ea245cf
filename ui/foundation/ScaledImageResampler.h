#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

// An image as a drawing through a scale and a translation would show it (no rotation, no shear),
// resampled into an image of its own that holds only the destination pixels it reaches within an
// area: one pixel per destination pixel, so that it is then drawn with a plain copy. Bilinear, with
// the software renderer's sample positions (a half pixel's offset, 8 bits of fraction), its
// clamped edges and its rounding, so that it matches a drawing of the image through the same
// transform at medium or high quality within a level per channel. The weights of every column and
// every row are found once per call; the result's pixels are reused while its size and format stay.
class ScaledImageResampler
{
public:
    enum class Channels
    {
        all,      // the source's format (ARGB, RGB or single channel)
        alphaOnly // a single-channel image of the source's alpha: a mask to fill with a colour
    };

    // Resamples `source` through `transform` (source pixels to destination pixels: a positive scale
    // per axis and a translation) into the destination pixels within `area` that the transformed
    // image reaches. False, with a null image, when it reaches none of them, when the transform is
    // not of that kind or when the source is null. The image is overwritten by the next call; a call
    // with the same source image (its pixels taken as unchanged), transform, area and channels as the
    // last one keeps it.
    bool resample (const juce::Image& source, const juce::AffineTransform& transform, juce::Rectangle<int> area, Channels);

    // The result, and the destination pixel its top-left pixel belongs at.
    const juce::Image& image() const noexcept { return result; }
    juce::Point<int> origin() const noexcept { return resultOrigin; }

    // True for a transform this class resamples through: finite, a positive scale per axis and a
    // translation.
    static bool isScaleAndTranslation (const juce::AffineTransform&) noexcept;

    // Where one axis's destination pixels sample the source: the lower source index, the step to
    // the upper one (0 at a clamped edge, else 1) and the fraction towards it (0 … 255).
    struct AxisTap
    {
        int low, step;
        std::uint32_t fraction;
    };
    // A span of destination columns whose lower source index rises by one with each column.
    struct ColumnRun
    {
        int first, count, source, step;
    };

private:
    // The steps of a resample into the destination pixels `bounds`: the columns' runs and weights,
    // the rows' taps, and the result sized (its pixels kept while its size and format stay).
    void findColumnTaps (const juce::AffineTransform& inverse, juce::Rectangle<int> bounds, int sourceWidth, int bytes);
    void findRowTaps (const juce::AffineTransform& inverse, juce::Rectangle<int> bounds, int sourceHeight);
    void prepareResult (juce::Image::PixelFormat, juce::Rectangle<int> bounds);

    juce::Image result;
    // What the result was made from.
    juce::Image lastSource;
    juce::AffineTransform lastTransform;
    juce::Rectangle<int> lastArea;
    Channels lastChannels = Channels::all;
    juce::Point<int> resultOrigin;
    std::vector<AxisTap> rowTaps;
    std::vector<ColumnRun> runs;
    std::vector<std::uint16_t> lowWeights, highWeights; // per destination byte: 256 − fraction, fraction
    std::vector<std::uint16_t> blendedRow;              // two source rows blended, 256 × the byte

    JUCE_LEAK_DETECTOR (ScaledImageResampler)
};
