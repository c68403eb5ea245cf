#include "FrostedGlass.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace
{
    constexpr int blurTaps = 13;
    constexpr int blurReach = blurTaps / 2;
    constexpr int blurRounds = 3;

    // Blurs `count` pixels that lie `pixelStep` bytes apart, starting at `first`.
    void blurLine (juce::uint8* first, int count, int pixelStep, int pixelStride, std::vector<juce::uint8>& scratch)
    {
        for (int i = 0; i < count; ++i)
            std::memcpy (scratch.data() + i * pixelStride, first + i * pixelStep, static_cast<size_t> (pixelStride));

        for (int channel = 0; channel < pixelStride; ++channel)
        {
            const auto p = [&] (int i) { return static_cast<int> (scratch[static_cast<size_t> (std::clamp (i, 0, count - 1) * pixelStride + channel)]); };
            int sum = (blurReach + 1) * p (0);
            for (int i = 1; i <= blurReach; ++i)
                sum += p (i);

            for (int x = 0; x < count; ++x)
            {
                first[x * pixelStep + channel] = static_cast<juce::uint8> (sum / blurTaps);
                sum += p (x + blurReach + 1) - p (x - blurReach);
            }
        }
    }
}

void boxBlurHorizontal (juce::Image::BitmapData& bitmap)
{
    if (bitmap.width < 2)
        return;
    std::vector<juce::uint8> scratch (static_cast<size_t> (bitmap.width * bitmap.pixelStride));
    for (int y = 0; y < bitmap.height; ++y)
        blurLine (bitmap.getLinePointer (y), bitmap.width, bitmap.pixelStride, bitmap.pixelStride, scratch);
}

void boxBlurVertical (juce::Image::BitmapData& bitmap)
{
    if (bitmap.height < 2)
        return;
    std::vector<juce::uint8> scratch (static_cast<size_t> (bitmap.height * bitmap.pixelStride));
    for (int x = 0; x < bitmap.width; ++x)
        blurLine (bitmap.getPixelPointer (x, 0), bitmap.height, bitmap.lineStride, bitmap.pixelStride, scratch);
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
