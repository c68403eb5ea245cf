// What the editor costs: opening and closing it (warm, and cold in a fresh process with its split
// between fonts, images and the rest), a full repaint of the face at 1x and 2x, and one film-grain
// tick at the design size and the largest window; the grain's own fill, drawn the old way (the
// frame as a tiled image) against the specks it draws now; and the backdrop's textures decoded at
// half size, as the backdrop takes them, against whole. Everything is painted as the X11 window
// paints it: with JUCE's software renderer.
//
// Cold figures need a process of their own, one iteration each:
//     velmo_bench --benchmark_filter='^EditorOpenCold'      (run it several times)

#include "EditorDriver.h"

#include "ui/editor/FilmGrainOverlay.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/PaperTextures.h"
#include "ui/foundation/SpriteCache.h"

#include "BenchLibraries.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

namespace
{
    double msSince (double startMs) { return juce::Time::getMillisecondCounterHiRes() - startMs; }

    // The editor painted whole, `pixelScale` pixels per window pixel, as its window would.
    void paintEditor (juce::Component& editor, juce::Image& image, float pixelScale)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (pixelScale));
        editor.paintEntireComponent (g, false);
    }

    juce::Image canvasFor (const juce::Component& editor, float pixelScale)
    {
        return { juce::Image::ARGB, juce::roundToInt (editor.getWidth() * pixelScale), juce::roundToInt (editor.getHeight() * pixelScale),
                 true, juce::SoftwareImageType() };
    }

    void reportCaches (benchmark::State& state, int inkBefore, int decodesBefore)
    {
        state.counters["strokesRendered"] = getInkCacheStats().renders - inkBefore;
        state.counters["sheetsDecoded"] = getSpriteCacheStats().decodes - decodesBefore;
    }

    void EditorOpenClose (benchmark::State& state)
    {
        EditorDriver driver;
        driver.settle();
        for (auto _ : state)
            driver.reopenEditor();
    }
    BENCHMARK (EditorOpenClose)->Unit (benchmark::kMillisecond);

    // The first editor of the process, on a processor made before: the house fonts, then every
    // sprite sheet, then the editor's construction and layout, then its first paint, each timed
    // (counters in ms).
    void EditorOpenCold (benchmark::State& state)
    {
        EditorDriver driver ({}, EditorDriver::designWidth, false, false);
        const auto inkBefore = getInkCacheStats().renders;
        const auto decodesBefore = getSpriteCacheStats().decodes;
        for (auto _ : state)
        {
            auto start = juce::Time::getMillisecondCounterHiRes();
            const auto fontWidth = houseFont (12.0f).getStringWidthFloat ("velmo") + serifBoldFont (20.0f).getStringWidthFloat ("velmo")
                                   + serifRegularFont().getStringWidthFloat ("velmo");
            benchmark::DoNotOptimize (fontWidth);
            state.counters["fontsMs"] = msSince (start);

            start = juce::Time::getMillisecondCounterHiRes();
            for (SpriteId id = 0; id < spriteCount; ++id)
                benchmark::DoNotOptimize (getSprite (id).image.isValid());
            state.counters["imagesMs"] = msSince (start);

            start = juce::Time::getMillisecondCounterHiRes();
            driver.open();
            state.counters["openMs"] = msSince (start);

            start = juce::Time::getMillisecondCounterHiRes();
            auto image = canvasFor (driver.editor(), 1.0f);
            paintEditor (driver.editor(), image, 1.0f);
            state.counters["firstPaintMs"] = msSince (start);
        }
        reportCaches (state, inkBefore, decodesBefore);
    }
    BENCHMARK (EditorOpenCold)->Iterations (1)->Unit (benchmark::kMillisecond);

    // The face's buffered image thrown away and the whole editor painted again (the reveal and
    // every fade repaint the face whole). Until the face exists the whole editor stands in.
    void EditorFaceRepaint (benchmark::State& state)
    {
        const auto pixelScale = static_cast<float> (state.range (0));
        EditorDriver driver;
        driver.settle();
        auto* face = driver.find ("face");
        auto& target = face != nullptr ? *face : driver.editor();
        auto image = canvasFor (driver.editor(), pixelScale);
        paintEditor (driver.editor(), image, pixelScale);

        const auto inkBefore = getInkCacheStats().renders;
        const auto decodesBefore = getSpriteCacheStats().decodes;
        for (auto _ : state)
        {
            target.repaint();
            paintEditor (driver.editor(), image, pixelScale);
        }
        reportCaches (state, inkBefore, decodesBefore);
        state.counters["faceFound"] = face != nullptr ? 1 : 0;
    }
    BENCHMARK (EditorFaceRepaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

    // One grain frame on: the grain covers the whole design area, so everything under it is
    // painted again from its caches, at the design size and at the largest window.
    void EditorGrainTick (benchmark::State& state)
    {
        EditorDriver driver ({}, static_cast<int> (state.range (0)));
        driver.settle();
        auto* grain = dynamic_cast<juce::Timer*> (driver.find ("grainOverlay"));
        auto image = canvasFor (driver.editor(), 1.0f);
        paintEditor (driver.editor(), image, 1.0f);

        const auto inkBefore = getInkCacheStats().renders;
        const auto decodesBefore = getSpriteCacheStats().decodes;
        for (auto _ : state)
        {
            if (grain != nullptr)
                grain->timerCallback();
            paintEditor (driver.editor(), image, 1.0f);
        }
        reportCaches (state, inkBefore, decodesBefore);
        state.counters["grainFound"] = grain != nullptr ? 1 : 0;
    }
    BENCHMARK (EditorGrainTick)->Arg (EditorDriver::designWidth)->Arg (EditorDriver::largestWidth)->Unit (benchmark::kMillisecond);

    constexpr int grainWidth = EditorDriver::designWidth, grainHeight = EditorDriver::designHeight;

    juce::Image canvas (int w, int h)
    {
        return juce::Image (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    }

    // The grain alone over the design area at a scale (×1000): as specks, or as the tiled frame.
    void grainFill (benchmark::State& state, bool tiled)
    {
        const auto scale = static_cast<float> (state.range (0)) / 1000.0f;
        FilmGrainOverlay grain;
        grain.stopTimer();
        grain.setBounds (0, 0, grainWidth, grainHeight);
        auto image = canvas (juce::roundToInt (grainWidth * scale), juce::roundToInt (grainHeight * scale));

        for (auto _ : state)
        {
            grain.timerCallback();
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            if (tiled)
            {
                g.setFillType (juce::FillType (grain.frames[static_cast<size_t> (grain.currentFrame())], {}));
                g.fillRect (grain.getLocalBounds());
            }
            else
            {
                grain.paintEntireComponent (g, false);
            }
        }
    }
    BENCHMARK_CAPTURE (grainFill, specks, false)->Arg (1000)->Arg (1600)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (40));
    BENCHMARK_CAPTURE (grainFill, tiledFrame, true)->Arg (1000)->Arg (1600)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (40));

    // The paper texture (0) or the dust (1) decoded with its luminance as alpha, at 1 / reduction.
    void textureDecode (benchmark::State& state)
    {
        const auto paper = state.range (0) == 0;
        const auto* data = paper ? BinaryData::papertexture_jpg : BinaryData::dustoverlay_jpg;
        const auto size = paper ? BinaryData::papertexture_jpgSize : BinaryData::dustoverlay_jpgSize;
        const auto gain = paper ? paperTextureGain : dustTextureGain;
        const auto reduction = static_cast<int> (state.range (1));
        for (auto _ : state)
        {
            const auto image = reduction == 0 ? loadLuminanceAlphaImage (data, size, gain) : decodeLuminanceAlphaJpeg (data, size, reduction, gain);
            if (image.isNull())
                state.SkipWithError ("the texture did not decode");
        }
    }
    BENCHMARK (textureDecode)->ArgsProduct ({ { 0, 1 }, { 0, 1, 2 } })->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (3));
}
