#include "ui/foundation/ScaledImageResampler.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The fill's fixed point: 8 bits of fraction, the sample taken half a pixel before the
    // inverse-transformed pixel centre.
    constexpr int fractionBits = 8;
    constexpr int subPixels = 1 << fractionBits;
    constexpr int halfPixel = subPixels / 2;
    constexpr float pixelCentre = 0.5f;
    // Beyond this many pixels outside the source every sample is the clamped edge anyway; the
    // limit keeps the fixed point within an int.
    constexpr float farOutside = 1 << 20;

    // The first destination pixel whose centre lies at or after `edge`.
    int firstCentreFrom (float edge)
    {
        return static_cast<int> (std::ceil (edge - pixelCentre));
    }

    int alphaOffsetOf (const juce::Image& source)
    {
        return source.getFormat() == juce::Image::ARGB ? juce::PixelARGB::indexA : 0;
    }

    // Everything the rows' loop reads and writes.
    struct RowsJob
    {
        const juce::Image::BitmapData& source;
        const juce::Image::BitmapData& destination;
        int sourceOffset, sourceStride, bytes, firstColumn, columnCount;
        const std::vector<ScaledImageResampler::AxisTap>& rows;
        const std::vector<ScaledImageResampler::ColumnRun>& runs;
        const std::uint16_t *lowWeights, *highWeights;
        std::uint16_t* blended;
    };

    // Two source rows blended with the row weight, 256 × the byte (at most 65280).
    [[gnu::always_inline]] inline void blendRows (std::uint16_t* __restrict out, const juce::uint8* __restrict top,
                                                  const juce::uint8* __restrict bottom, int count, int stride, std::uint32_t fraction)
    {
        const auto upper = static_cast<std::uint16_t> (subPixels - static_cast<int> (fraction));
        const auto lower = static_cast<std::uint16_t> (fraction);
        if (stride == 1)
        {
            for (int i = 0; i < count; ++i)
                out[i] = static_cast<std::uint16_t> (upper * top[i] + lower * bottom[i]);
            return;
        }
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<std::uint16_t> (upper * top[i * stride] + lower * bottom[i * stride]);
    }

    // One run of columns: each output byte from two blended values `step` apart at their weights,
    // rounded as the fill rounds its four-tap sum, in 16-bit arithmetic throughout: the sum
    // w0 v0 + w1 v1 is taken as 256 × (its high bytes' sum) + (its low bytes' sum), and
    // (256 h + l + 2^15) >> 16 equals (h + 128 + (l >> 8)) >> 8 for whole h (h + l / 256 never
    // exceeds 65280, so neither part overflows).
    [[gnu::always_inline]] inline void blendColumns (juce::uint8* __restrict out, const std::uint16_t* __restrict blended,
                                                     const std::uint16_t* __restrict lowWeights, const std::uint16_t* __restrict highWeights,
                                                     int count, int step)
    {
        constexpr std::uint16_t lowByte = 0xff;
        for (int i = 0; i < count; ++i)
        {
            const auto w0 = lowWeights[i], w1 = highWeights[i];
            const auto v0 = blended[i], v1 = blended[i + step];
            const auto high = static_cast<std::uint16_t> (w0 * (v0 >> fractionBits) + w1 * (v1 >> fractionBits));
            const auto low = static_cast<std::uint16_t> (w0 * (v0 & lowByte) + w1 * (v1 & lowByte));
            out[i] = static_cast<juce::uint8> (static_cast<std::uint16_t> (high + halfPixel + (low >> fractionBits)) >> fractionBits);
        }
    }

    // Every destination row: down the columns first (its two source rows at its weight), then
    // along the row, run by run.
    [[gnu::always_inline]] inline void resampleRows (const RowsJob& job)
    {
        const auto firstByte = job.firstColumn * job.source.pixelStride + job.sourceOffset;
        const auto height = static_cast<int> (job.rows.size());
        for (int y = 0; y < height; ++y)
        {
            const auto& row = job.rows[static_cast<size_t> (y)];
            blendRows (job.blended, job.source.getLinePointer (row.low) + firstByte, job.source.getLinePointer (row.low + row.step) + firstByte,
                       job.columnCount * job.bytes, job.sourceStride, row.fraction);
            auto* out = job.destination.getLinePointer (y);
            for (const auto& run : job.runs)
            {
                const auto first = run.first * job.bytes;
                blendColumns (out + first, job.blended + (run.source - job.firstColumn) * job.bytes, job.lowWeights + first,
                              job.highWeights + first, run.count * job.bytes, run.step * job.bytes);
            }
        }
    }

    // The rows' loop built twice, for every x86-64 processor and with 256-bit vectors, the one
    // picked at run time (a plain check, not a loader-picked clone, so that every sanitizer runs it).
    [[gnu::target ("avx2")]] void resampleRowsWide (const RowsJob& job)
    {
        resampleRows (job);
    }

    void resampleRowsPlain (const RowsJob& job)
    {
        resampleRows (job);
    }

    void resampleRowsOnThisProcessor (const RowsJob& job)
    {
        static const bool wide = __builtin_cpu_supports ("avx2") != 0;
        if (wide)
            resampleRowsWide (job);
        else
            resampleRowsPlain (job);
    }

    // The destination pixels within `area` whose centres lie inside `source` drawn through
    // `transform` (its edges kept near the area, so that a far-off image needs no large numbers).
    juce::Rectangle<int> reachedPixels (const juce::Image& source, const juce::AffineTransform& transform, juce::Rectangle<int> area)
    {
        const auto edge = [] (double at, int low, int high) {
            return static_cast<float> (std::clamp (at, static_cast<double> (low) - 1.0, static_cast<double> (high) + 1.0));
        };
        const auto left = static_cast<double> (transform.mat02), top = static_cast<double> (transform.mat12);
        const auto right = left + static_cast<double> (transform.mat00) * source.getWidth();
        const auto bottom = top + static_cast<double> (transform.mat11) * source.getHeight();
        const auto reached = juce::Rectangle<int>::leftTopRightBottom (
            firstCentreFrom (edge (left, area.getX(), area.getRight())), firstCentreFrom (edge (top, area.getY(), area.getBottom())),
            firstCentreFrom (edge (right, area.getX(), area.getRight())), firstCentreFrom (edge (bottom, area.getY(), area.getBottom())));
        return reached.getIntersection (area);
    }

    // Where a destination pixel whose centre maps to source `position` samples an axis of `count`
    // pixels: in the fill's fixed point, clamped at the edges as it clamps them.
    ScaledImageResampler::AxisTap tapAt (float position, int count)
    {
        const auto n = static_cast<int> (std::clamp (position, -farOutside, farOutside) * static_cast<float> (subPixels)) - halfPixel;
        const auto low = n >> fractionBits;
        const auto lower = std::clamp (low, 0, count - 1);
        return { lower, std::clamp (low + 1, 0, count - 1) - lower, static_cast<std::uint32_t> (n & (subPixels - 1)) };
    }
}

bool ScaledImageResampler::isScaleAndTranslation (const juce::AffineTransform& t) noexcept
{
    return t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat00 > 0.0f && t.mat11 > 0.0f && std::isfinite (t.mat00) && std::isfinite (t.mat11)
           && std::isfinite (t.mat02) && std::isfinite (t.mat12);
}

void ScaledImageResampler::findColumnTaps (const juce::AffineTransform& inverse, juce::Rectangle<int> bounds, int sourceWidth, int bytes)
{
    const auto width = bounds.getWidth();
    runs.clear();
    lowWeights.resize (static_cast<size_t> (width * bytes));
    highWeights.resize (lowWeights.size());
    for (int x = 0; x < width; ++x)
    {
        const auto tap = tapAt (inverse.mat00 * (static_cast<float> (bounds.getX() + x) + pixelCentre) + inverse.mat02, sourceWidth);
        auto* run = runs.empty() ? nullptr : &runs.back();
        if (run != nullptr && tap.step == run->step && tap.low == run->source + run->count)
            ++run->count;
        else
            runs.push_back ({ x, 1, tap.low, tap.step });
        std::fill_n (lowWeights.begin() + x * bytes, bytes, static_cast<std::uint16_t> (subPixels - static_cast<int> (tap.fraction)));
        std::fill_n (highWeights.begin() + x * bytes, bytes, static_cast<std::uint16_t> (tap.fraction));
    }
}

void ScaledImageResampler::findRowTaps (const juce::AffineTransform& inverse, juce::Rectangle<int> bounds, int sourceHeight)
{
    rowTaps.clear();
    for (int y = 0; y < bounds.getHeight(); ++y)
        rowTaps.push_back (tapAt (inverse.mat11 * (static_cast<float> (bounds.getY() + y) + pixelCentre) + inverse.mat12, sourceHeight));
}

void ScaledImageResampler::prepareResult (juce::Image::PixelFormat format, juce::Rectangle<int> bounds)
{
    const auto width = bounds.getWidth();
    const auto height = bounds.getHeight();
    if (! result.isValid() || result.getFormat() != format || result.getWidth() != width || result.getHeight() != height)
        result = juce::Image (format, width, height, false, juce::SoftwareImageType());
    resultOrigin = bounds.getPosition();
}

bool ScaledImageResampler::resample (const juce::Image& source, const juce::AffineTransform& transform, juce::Rectangle<int> area, Channels channels)
{
    if (result.isValid() && source == lastSource && transform == lastTransform && area == lastArea && channels == lastChannels)
        return true;
    lastSource = {};
    const auto bounds = source.isValid() && isScaleAndTranslation (transform) ? reachedPixels (source, transform, area) : juce::Rectangle<int>();
    if (bounds.isEmpty())
    {
        result = {};
        return false;
    }

    const auto alphaOnly = channels == Channels::alphaOnly;
    const auto format = alphaOnly ? juce::Image::SingleChannel : source.getFormat();
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    const auto bytes = alphaOnly ? 1 : src.pixelStride; // per destination pixel

    // Where each column and row samples the source, found once.
    const auto inverse = transform.inverted();
    findColumnTaps (inverse, bounds, source.getWidth(), bytes);
    findRowTaps (inverse, bounds, source.getHeight());

    // The source columns any run reads: the lower indices only rise from left to right.
    const auto firstColumn = runs.front().source;
    const auto& lastRun = runs.back();
    const auto columnCount = lastRun.source + lastRun.count - 1 + lastRun.step - firstColumn + 1;
    blendedRow.resize (static_cast<size_t> (columnCount * bytes));

    prepareResult (format, bounds);
    const juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
    if (alphaOnly && ! source.hasAlphaChannel())
    {
        for (int y = 0; y < bounds.getHeight(); ++y)
            std::fill_n (dst.getLinePointer (y), bounds.getWidth(), static_cast<juce::uint8> (0xff));
        return true;
    }

    lastSource = source;
    lastTransform = transform;
    lastArea = area;
    lastChannels = channels;
    resampleRowsOnThisProcessor ({ src, dst, alphaOnly ? alphaOffsetOf (source) : 0, alphaOnly ? src.pixelStride : 1, bytes, firstColumn,
                                   columnCount, rowTaps, runs, lowWeights.data(), highWeights.data(), blendedRow.data() });
    return true;
}
