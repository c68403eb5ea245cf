// What the editor window costs to repaint, painted into an image with the framework's software
// renderer (what the X11 window uses): one film-grain tick of the whole window at the design width
// and at the largest, with every buffered child already cached; and the grain's own fill, drawn the
// old way (the frame as a tiled image) against the specks it draws now. And what its textures cost
// to decode when the first editor opens: at half size, as the backdrop takes them, against whole.

#include "core/VelmoProcessor.h"
#include "ui/editor/FilmGrainOverlay.h"
#include "ui/editor/VelmoEditor.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/PaperTextures.h"

#include "BenchLibraries.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

namespace
{
    constexpr int designWidth = 1134, designHeight = 680;

    juce::Image canvas (int w, int h)
    {
        return juce::Image (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    }

    // A grain tick: the overlay steps a frame and the window repaints what it covers (all of it).
    void editorGrainTick (benchmark::State& state)
    {
        const auto width = static_cast<int> (state.range (0));
        VelmoProcessor processor;
        VelmoEditor editor (processor);
        editor.setSize (width, width * designHeight / designWidth);
        auto image = canvas (editor.getWidth(), editor.getHeight());
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true); // fills the buffered children's caches
        }

        for (auto _ : state)
        {
            editor.grainOverlay.timerCallback();
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }
    }
    BENCHMARK (editorGrainTick)->Arg (designWidth)->Arg (1814)->Unit (benchmark::kMillisecond)->Iterations (BenchLibraries::iterations (40));

    // The grain alone over the design area at a scale (×1000): as specks, or as the tiled frame.
    void grainFill (benchmark::State& state, bool tiled)
    {
        const auto scale = static_cast<float> (state.range (0)) / 1000.0f;
        FilmGrainOverlay grain;
        grain.stopTimer();
        grain.setBounds (0, 0, designWidth, designHeight);
        auto image = canvas (juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale));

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
