// What a zoom frame of a window-sized image costs: the largest window's photograph copy scaled
// about the window's middle by 2 % (halfway through the title card's fade), resampled into the
// window's pixels by ScaledImageResampler against a drawing of it through the same transform;
// and the wordmark-sized alpha mask the same way.

#include "ui/foundation/ScaledImageResampler.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int windowW = 1814, windowH = 1088;
    constexpr float zoom = 1.02f;

    juce::Image noise (juce::Image::PixelFormat format, int w, int h)
    {
        juce::Image image (format, w, h, false, juce::SoftwareImageType());
        juce::Random random (7);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * data.pixelStride; ++i)
                data.getLinePointer (y)[i] = static_cast<juce::uint8> (random.nextInt (256));
        return image.convertedToFormat (format);
    }

    juce::AffineTransform zoomed (int w, int h)
    {
        return juce::AffineTransform::translation (static_cast<float> (windowW - w) / 2.0f, static_cast<float> (windowH - h) / 2.0f)
            .scaled (zoom, zoom, windowW / 2.0f, windowH / 2.0f);
    }

    // range (0): 0 the photograph (ARGB, window-sized), 1 the wordmark's alpha (single channel, 540 × 160).
    const juce::Image& sourceFor (int which)
    {
        static const juce::Image photograph = noise (juce::Image::ARGB, windowW, windowH);
        static const juce::Image mask = noise (juce::Image::SingleChannel, 540, 160);
        return which == 0 ? photograph : mask;
    }

    void ScaledImageResamplerZoom (benchmark::State& state)
    {
        const auto& source = sourceFor (static_cast<int> (state.range (0)));
        // Two places a quarter of a pixel apart, taken in turn: a call at the last one's place
        // would keep its image.
        const juce::AffineTransform places[] = { zoomed (source.getWidth(), source.getHeight()),
                                                 zoomed (source.getWidth(), source.getHeight()).translated (0.25f, 0.0f) };
        ScaledImageResampler resampler;
        size_t turn = 0;
        for (auto _ : state)
        {
            resampler.resample (source, places[turn++ % 2], { windowW, windowH }, ScaledImageResampler::Channels::all);
            benchmark::DoNotOptimize (resampler.image());
        }
    }
    BENCHMARK (ScaledImageResamplerZoom)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

    void ScaledImageDrawnZoomed (benchmark::State& state)
    {
        const auto& source = sourceFor (static_cast<int> (state.range (0)));
        const auto transform = zoomed (source.getWidth(), source.getHeight());
        juce::Image target (juce::Image::ARGB, windowW, windowH, true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (target);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (source, transform, source.getFormat() == juce::Image::SingleChannel);
        }
    }
    BENCHMARK (ScaledImageDrawnZoomed)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
}
