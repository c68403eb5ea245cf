// What the interface's drawing kit costs: ink strokes warm (from the cache) and cold, into a small
// and an editor-sized context; sprite decoding against drawing; icons cached and at a new size;
// and the frosted-glass blur of an editor-sized image.
//
// The sprite and icon cases use synthetic sheets of the real sizes, handed in through the resource
// lookup, so that their figures do not move when the artwork changes (EmbeddedArtBench measures
// the real sheets).

#include "ui/foundation/FrostedGlass.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

namespace
{
    constexpr int editorWidth = 1134, editorHeight = 680;
    const InkStrokeStyle pen {};

    juce::Image canvas (int w, int h)
    {
        return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    }

    // A PNG of a white stroke along the path.
    juce::MemoryBlock strokePng (int w, int h, const juce::Path& path, float thickness)
    {
        auto image = canvas (w, h);
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.strokePath (path, juce::PathStrokeType (thickness));
        }
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    // An underline sheet: an 800 × 128 band of wavy ink.
    const juce::MemoryBlock& underlineSheet()
    {
        static const auto bytes = [] {
            juce::Path wave;
            wave.startNewSubPath (20.0f, 64.0f);
            for (int x = 20; x <= 780; x += 10)
                wave.lineTo (static_cast<float> (x), 64.0f + 6.0f * std::sin (static_cast<float> (x) * 0.05f));
            return strokePng (800, 128, wave, 5.0f);
        }();
        return bytes;
    }

    // An icon of the embedded size: an arrow 1254 pixels square.
    const juce::MemoryBlock& arrowIcon()
    {
        static const auto bytes = [] {
            juce::Path arrow;
            arrow.startNewSubPath (300.0f, 200.0f);
            arrow.lineTo (900.0f, 627.0f);
            arrow.lineTo (300.0f, 1054.0f);
            return strokePng (1254, 1254, arrow, 90.0f);
        }();
        return bytes;
    }

    const char* benchResources (const char* name, int& size)
    {
        const auto give = [&size] (const juce::MemoryBlock& block) {
            size = static_cast<int> (block.getSize());
            return static_cast<const char*> (block.getData());
        };
        const juce::String n (name);
        if (n == "A5underlineidle_png")
            return give (underlineSheet());
        if (n == "iconnext_png")
            return give (arrowIcon());
        return BinaryData::getNamedResource (name, size);
    }

    // The synthetic art for the length of one benchmark.
    struct ScopedBenchArt
    {
        ScopedBenchArt() { setResourceLookup (&benchResources); }
        ~ScopedBenchArt() { setResourceLookup (nullptr); }
    };

    void warmInkLine (benchmark::State& state)
    {
        const auto w = static_cast<int> (state.range (0)), h = static_cast<int> (state.range (1));
        auto image = canvas (w, h);
        juce::Graphics g (image);
        g.setColour (juce::Colour (0x73e3cfa9));
        drawInkStroke (g, 7511, pen, { 4.0f, 8.0f }, { 304.0f, 8.0f });
        for (auto _ : state)
            drawInkStroke (g, 7511, pen, { 4.0f, 8.0f }, { 304.0f, 8.0f });
    }
    BENCHMARK (warmInkLine)->Args ({ 64, 16 })->Args ({ 400, 40 })->Args ({ editorWidth, editorHeight })->Unit (benchmark::kMicrosecond);

    void coldInkLine (benchmark::State& state)
    {
        auto image = canvas (400, 40);
        juce::Graphics g (image);
        g.setColour (juce::Colour (0x73e3cfa9));
        int seed = 100000;
        for (auto _ : state)
            drawInkStroke (g, seed++, pen, { 4.0f, 8.0f }, { 304.0f, 8.0f });
    }
    BENCHMARK (coldInkLine)->Unit (benchmark::kMicrosecond);

    void spriteDecodeAndMeasure (benchmark::State& state)
    {
        const auto& bytes = underlineSheet();
        for (auto _ : state)
        {
            auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()).convertedToFormat (juce::Image::ARGB);
            benchmark::DoNotOptimize (measureSprite (image, 4));
        }
    }
    BENCHMARK (spriteDecodeAndMeasure)->Unit (benchmark::kMicrosecond);

    void spriteDraw (benchmark::State& state)
    {
        const ScopedBenchArt art;
        auto image = canvas (editorWidth, editorHeight);
        juce::Graphics g (image);
        getSprite (4); // decoded once, before the timing
        for (auto _ : state)
            drawSprite (g, 4, juce::Colour (0x73e3cfa9), 0, 100.0f, 400.0f, 300.0f);
    }
    BENCHMARK (spriteDraw)->Unit (benchmark::kMicrosecond);

    void iconCached (benchmark::State& state)
    {
        const ScopedBenchArt art;
        auto image = canvas (editorWidth, editorHeight);
        juce::Graphics g (image);
        getIconMask (IconIds::next, 12); // made once, before the timing
        for (auto _ : state)
            drawIcon (g, IconIds::next, juce::Colour (0xffe6d9c8), { 500.0f, 300.0f, 12.0f, 12.0f }, 0.0f);
    }
    BENCHMARK (iconCached)->Unit (benchmark::kMicrosecond);

    // What a first draw at a new size adds: halving the base mask down and stretching its alpha.
    void iconNewSize (benchmark::State& state)
    {
        const auto& bytes = arrowIcon();
        const auto base = makeIconMask (juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()));
        for (auto _ : state)
            benchmark::DoNotOptimize (makeIconMask (downscaleByHalving (base, 24, 24)));
    }
    BENCHMARK (iconNewSize)->Unit (benchmark::kMillisecond);

    void frostedEditor (benchmark::State& state)
    {
        auto image = canvas (editorWidth, editorHeight);
        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colours::sienna, 0.0f, 0.0f, juce::Colours::black, 1134.0f, 680.0f, false));
            g.fillAll();
        }
        for (auto _ : state)
            benchmark::DoNotOptimize (makeFrostedImage (image));
    }
    BENCHMARK (frostedEditor)->Unit (benchmark::kMillisecond);
}
