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

    auto half = source.rescaled (std::max (1, source.getWidth() / 2), std::max (1, source.getHeight() / 2),
                                 juce::Graphics::highResamplingQuality);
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
    return half.rescaled (source.getWidth(), source.getHeight(), juce::Graphics::highResamplingQuality);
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
