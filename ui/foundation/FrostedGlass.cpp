#include "FrostedGlass.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    constexpr int blurTaps = 13;
    constexpr int blurReach = blurTaps / 2;
    constexpr int blurRounds = 3;

    // Each byte of each pixel becomes the mean (rounded down) of the 13 bytes around it along the
    // line, the end pixels repeated beyond the ends. `line` holds the line's bytes, `padded` is
    // scratch for it with the repeated ends. The byte sums of a pixel slide along together.
    template <int stride>
    void blurRow (juce::uint8* line, int count, std::vector<juce::uint8>& padded)
    {
        const auto lineBytes = static_cast<size_t> (count * stride);
        padded.resize (lineBytes + static_cast<size_t> ((2 * blurReach + 1) * stride));
        auto* p = padded.data();
        for (int i = 0; i < blurReach; ++i)
            std::memcpy (p + i * stride, line, stride);
        std::memcpy (p + blurReach * stride, line, lineBytes);
        for (int i = 0; i <= blurReach; ++i)
            std::memcpy (p + (blurReach + count + i) * stride, line + (count - 1) * stride, stride);

        int sum[static_cast<size_t> (stride)] = {};
        for (int i = 0; i < blurTaps; ++i)
            for (int c = 0; c < stride; ++c)
                sum[c] += p[i * stride + c];

        for (int x = 0; x < count; ++x)
            for (int c = 0; c < stride; ++c)
            {
                line[x * stride + c] = static_cast<juce::uint8> (sum[c] / blurTaps);
                sum[c] += p[(x + blurTaps) * stride + c] - p[x * stride + c];
            }
    }

    template <int stride>
    void blurRows (juce::Image::BitmapData& bitmap)
    {
        std::vector<juce::uint8> padded;
        for (int y = 0; y < bitmap.height; ++y)
            blurRow<stride> (bitmap.getLinePointer (y), bitmap.width, padded);
    }

    // Down the columns: every byte of a row at once, from a copy of the rows, the top and bottom
    // rows repeated beyond the ends.
    void blurColumns (juce::Image::BitmapData& bitmap)
    {
        const auto h = bitmap.height;
        const auto rowBytes = static_cast<size_t> (bitmap.width * bitmap.pixelStride);
        std::vector<juce::uint8> rows (rowBytes * static_cast<size_t> (h));
        for (int y = 0; y < h; ++y)
            std::memcpy (rows.data() + rowBytes * static_cast<size_t> (y), bitmap.getLinePointer (y), rowBytes);
        const auto row = [&] (int y) { return rows.data() + rowBytes * static_cast<size_t> (std::clamp (y, 0, h - 1)); };

        std::vector<int> sum (rowBytes);
        for (int i = -blurReach; i <= blurReach; ++i)
        {
            const auto* r = row (i);
            for (size_t j = 0; j < rowBytes; ++j)
                sum[j] += r[j];
        }

        for (int y = 0; y < h; ++y)
        {
            auto* out = bitmap.getLinePointer (y);
            const auto* entering = row (y + blurReach + 1);
            const auto* leaving = row (y - blurReach);
            for (size_t j = 0; j < rowBytes; ++j)
            {
                out[j] = static_cast<juce::uint8> (sum[j] / blurTaps);
                sum[j] += entering[j] - leaving[j];
            }
        }
    }
}

namespace
{
    // Where juce::Image::rescaled's bilinear fill samples the source along one axis, stepped as its
    // span interpolator steps a whole line (8 bits of fraction, a half pixel's offset each way):
    // for each output pixel the lower source index and the fraction towards the next one, indices
    // clamped to the source (at an edge both taps are the edge pixel, as the fill's edge cases do).
    struct AxisTaps
    {
        std::vector<int> low, high;
        std::vector<juce::uint32> fraction;
    };

    AxisTaps axisTaps (float start, float end, int count, int sourceCount)
    {
        constexpr int subPixels = 256;
        constexpr int halfPixel = subPixels / 2;
        const auto n1 = static_cast<int> (start * static_cast<float> (subPixels));
        const auto n2 = static_cast<int> (end * static_cast<float> (subPixels));

        // The fill's Bresenham stepping from n1 to n2 in `count` steps.
        auto step = (n2 - n1) / count;
        auto remainder = (n2 - n1) % count;
        auto modulo = remainder;
        auto n = n1 - halfPixel;
        if (modulo <= 0)
        {
            modulo += count;
            remainder += count;
            --step;
        }
        modulo -= count;

        AxisTaps taps;
        for (int i = 0; i < count; ++i)
        {
            const auto low = n >> 8;
            taps.low.push_back (std::clamp (low, 0, sourceCount - 1));
            taps.high.push_back (std::clamp (low + 1, 0, sourceCount - 1));
            taps.fraction.push_back (static_cast<juce::uint32> (n & (subPixels - 1)));

            modulo += remainder;
            n += step;
            if (modulo > 0)
            {
                modulo -= count;
                ++n;
            }
        }
        return taps;
    }
}

juce::Image rescaledBilinear (const juce::Image& source, int width, int height)
{
    if (source.getFormat() != juce::Image::ARGB || width <= 0 || height <= 0)
        return source.rescaled (width, height, juce::Graphics::mediumResamplingQuality);
    if (width == source.getWidth() && height == source.getHeight())
        return source;

    // The sample positions as the fill finds them: the inverse of the drawing's scale applied to
    // the first pixel's centre and to the end of the line.
    const auto inverse = juce::AffineTransform::scale (static_cast<float> (width) / static_cast<float> (source.getWidth()),
                                                       static_cast<float> (height) / static_cast<float> (source.getHeight()))
                             .inverted();
    float x1 = 0.5f, y1 = 0.5f, x2 = 0.5f + static_cast<float> (width), y2 = 0.5f;
    inverse.transformPoints (x1, y1, x2, y2);
    const auto columns = axisTaps (x1, x2, width, source.getWidth());

    AxisTaps rows;
    for (int y = 0; y < height; ++y)
    {
        float rx = 0.5f, ry = static_cast<float> (y) + 0.5f;
        inverse.transformPoint (rx, ry);
        const auto one = axisTaps (ry, ry, 1, source.getHeight());
        rows.low.push_back (one.low[0]);
        rows.high.push_back (one.high[0]);
        rows.fraction.push_back (one.fraction[0]);
    }

    // Along the rows into 16-bit sums (256 × the interpolated byte), then down the columns with the
    // fill's rounding: the same integer as its four-tap sum.
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    constexpr int stride = 4;
    const auto rowValues = static_cast<size_t> (width * stride);
    std::vector<juce::uint16> along (rowValues * static_cast<size_t> (source.getHeight()));
    for (int sy = 0; sy < source.getHeight(); ++sy)
    {
        const auto* line = src.getLinePointer (sy);
        auto* out = along.data() + rowValues * static_cast<size_t> (sy);
        for (size_t x = 0; x < static_cast<size_t> (width); ++x)
        {
            const auto* a = line + columns.low[x] * stride;
            const auto* b = line + columns.high[x] * stride;
            const auto f = columns.fraction[x];
            for (size_t c = 0; c < stride; ++c)
                out[x * stride + c] = static_cast<juce::uint16> ((256 - f) * a[c] + f * b[c]);
        }
    }

    juce::Image result (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
    for (size_t y = 0; y < static_cast<size_t> (height); ++y)
    {
        const auto* top = along.data() + rowValues * static_cast<size_t> (rows.low[y]);
        const auto* bottom = along.data() + rowValues * static_cast<size_t> (rows.high[y]);
        const auto f = rows.fraction[y];
        auto* out = dst.getLinePointer (static_cast<int> (y));
        for (size_t i = 0; i < rowValues; ++i)
            out[i] = static_cast<juce::uint8> (((256 - f) * top[i] + f * bottom[i] + 0x8000) >> 16);
    }
    return result;
}

void boxBlurHorizontal (juce::Image::BitmapData& bitmap)
{
    if (bitmap.width < 2)
        return;
    switch (bitmap.pixelStride)
    {
        case 1: blurRows<1> (bitmap); break;
        case 3: blurRows<3> (bitmap); break;
        case 4: blurRows<4> (bitmap); break;
        default: jassertfalse; break;
    }
}

void boxBlurVertical (juce::Image::BitmapData& bitmap)
{
    if (bitmap.height < 2)
        return;
    blurColumns (bitmap);
}

juce::Image makeFrostedImage (const juce::Image& source)
{
    if (source.isNull())
        return {};

    auto half = rescaledBilinear (source, std::max (1, source.getWidth() / 2), std::max (1, source.getHeight() / 2));
    if (half == source)
        half = source.createCopy();

    {
        juce::Image::BitmapData bitmap (half, juce::Image::BitmapData::readWrite);
        for (int round = 0; round < blurRounds; ++round)
        {
            boxBlurHorizontal (bitmap);
            boxBlurVertical (bitmap);
        }
    }
    return rescaledBilinear (half, source.getWidth(), source.getHeight());
}

juce::Image snapshotBehind (juce::Component& component)
{
    if (component.getParentComponent() == nullptr || component.getWidth() <= 0 || component.getHeight() <= 0)
        return {};

    juce::Component* host = nullptr;
    for (auto* c = &component; c != nullptr && host == nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::AudioProcessorEditor*> (c->getParentComponent()) != nullptr)
            host = c;
    if (host == nullptr)
        host = component.getTopLevelComponent();
    if (host == &component)
        return {};

    const auto area = host->getLocalArea (&component, component.getLocalBounds());
    // The host with everything inside it (the component itself hidden): what lies beneath.
    if (! component.isVisible())
        return host->createComponentSnapshot (area, true, 1.0f);

    component.setVisible (false);
    auto snapshot = host->createComponentSnapshot (area, true, 1.0f);
    component.setVisible (true);
    return snapshot;
}
