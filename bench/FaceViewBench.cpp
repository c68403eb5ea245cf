// What the face costs to paint with JUCE's software renderer (what the X11 window uses), on one
// core: a full repaint of its buffered image at scale 1 and 2 with every cache warm, one reveal
// tick (the whole face again, its controls fading), one layout pass, and the first paint of a
// fresh process (run that one alone: --benchmark_filter=FaceFirstPaint, in several processes).

#include "ParameterTreeHost.h"
#include "tests/FaceViewTestAccess.h"

#include "core/MicrotuningManager.h"
#include "core/ParameterTable.h"
#include "core/PresetManager.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int faceWidth = 1134;
    constexpr int faceHeight = 585;

    // The face in a holder with the house look, painted as the window paints it: through the
    // face's buffered image, at the window's scale, into an image of the face's pixels.
    struct FaceScene
    {
        explicit FaceScene (float pixelScale)
            : scale (pixelScale),
              image (juce::Image::ARGB, juce::roundToInt (faceWidth * scale), juce::roundToInt (faceHeight * scale), true,
                     juce::SoftwareImageType())
        {
            holder.setLookAndFeel (&look);
            holder.setBounds (0, 0, faceWidth, faceHeight);
            face.setBounds (holder.getLocalBounds());
            holder.addAndMakeVisible (face);
        }
        ~FaceScene() { holder.setLookAndFeel (nullptr); }

        void paint()
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            holder.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        }

        float scale;
        juce::Image image;
        ParameterTreeHost host { ParameterTable::createLayout() };
        PresetManager presets { host.parameters };
        MicrotuningManager tuning;
        TollvaneLookAndFeel look;
        juce::Component holder;
        FaceView face { host.parameters, presets, tuning, &host.undoManager };
    };

    // The whole face image drawn again (state.range (0): the scale).
    void faceRepaint (benchmark::State& state)
    {
        FaceScene scene (static_cast<float> (state.range (0)));
        scene.paint();
        for (auto _ : state)
        {
            scene.face.repaint();
            scene.paint();
        }
    }
    BENCHMARK (faceRepaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

    // A reveal tick at 1x: the progress moves, the whole face is drawn again with its controls fading.
    void faceRevealTick (benchmark::State& state)
    {
        FaceScene scene (1.0f);
        scene.paint();
        int tick = 0;
        for (auto _ : state)
        {
            FaceViewTestAccess::setRevealProgress (scene.face, 0.6f + 0.01f * static_cast<float> (tick++ % 20));
            scene.face.repaint();
            scene.paint();
        }
    }
    BENCHMARK (faceRevealTick)->Unit (benchmark::kMillisecond);

    // A reveal frame at p = 0.5 (state.range (0): the scale): the picture dissolving along its
    // strokes, the glyphs fading in, the whole face drawn again as each 33 ms tick does. The
    // dissolve alone is the next benchmark.
    void faceRevealFrame (benchmark::State& state)
    {
        FaceScene scene (static_cast<float> (state.range (0)));
        FaceViewTestAccess::setRevealProgress (scene.face, 0.5f);
        scene.paint();
        for (auto _ : state)
        {
            scene.face.repaint();
            scene.paint();
        }
    }
    BENCHMARK (faceRevealFrame)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

    // The mic blend's dissolve of one reveal frame at p = 0.5 (state.range (0): the scale).
    void micBlendDissolve (benchmark::State& state)
    {
        FaceScene scene (static_cast<float> (state.range (0)));
        scene.paint();
        scene.face.micBlend.preparePictureCache (static_cast<float> (state.range (0)));
        for (auto _ : state)
            scene.face.micBlend.dissolve ((0.5f - 0.04f) / 0.81f);
    }
    BENCHMARK (micBlendDissolve)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

    // The picture cache and the reveal mask built for a new pixel size (state.range (0): the scale).
    void micBlendPictureCache (benchmark::State& state)
    {
        FaceScene scene (static_cast<float> (state.range (0)));
        scene.paint();
        for (auto _ : state)
        {
            scene.face.micBlend.releasePictureCache();
            scene.face.micBlend.preparePictureCache (static_cast<float> (state.range (0)));
        }
    }
    BENCHMARK (micBlendPictureCache)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

    // One step of a mic-fader drag at 1x: the value set, the row, the glyph's highlight and the
    // readout repainted through the face's image.
    void micFaderDragStep (benchmark::State& state)
    {
        FaceScene scene (1.0f);
        auto& row = scene.face.micFaders;
        const auto event = [&row] (float x, juce::ModifierKeys mods) {
            const auto at = juce::Point<float> (x, 44.0f);
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure,
                                     juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                     juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &row, &row, now, at, now, 1,
                                     false);
        };
        const auto pressed = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        row.mouseDown (event (200.0f, pressed));
        scene.paint();
        int step = 0;
        for (auto _ : state)
        {
            row.mouseDrag (event (200.0f + static_cast<float> (step++ % 100), pressed));
            scene.paint();
        }
        row.mouseUp (event (200.0f, {}));
    }
    BENCHMARK (micFaderDragStep)->Unit (benchmark::kMillisecond);

    // One layout pass at a scale (state.range (0)): the background drawn again with its glows and grain.
    void faceLayout (benchmark::State& state)
    {
        FaceScene scene (static_cast<float> (state.range (0)));
        scene.paint();
        for (auto _ : state)
            scene.face.resized();
    }
    BENCHMARK (faceLayout)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

    // Building the face and painting it once, as the first paint of a process does it: fonts,
    // sprite sheets and ink strokes are made here (the counters say how many, and the split of
    // the time between building the face with its parameters and painting it).
    void faceFirstPaint (benchmark::State& state)
    {
        const auto inkBefore = getInkCacheStats().renders;
        const auto spritesBefore = getSpriteCacheStats().decodes;
        double buildMs = 0.0, paintMs = 0.0;
        for (auto _ : state)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            FaceScene scene (1.0f);
            const auto built = juce::Time::getMillisecondCounterHiRes();
            scene.paint();
            buildMs += built - start;
            paintMs += juce::Time::getMillisecondCounterHiRes() - built;
        }
        state.counters["buildMs"] = buildMs;
        state.counters["paintMs"] = paintMs;
        state.counters["inkRenders"] = getInkCacheStats().renders - inkBefore;
        state.counters["spriteDecodes"] = getSpriteCacheStats().decodes - spritesBefore;
    }
    BENCHMARK (faceFirstPaint)->Name ("FaceFirstPaint")->Iterations (1)->Unit (benchmark::kMillisecond);
}
