// What the top strip costs to paint at 2x with JUCE's software renderer: the first paint, which
// resamples the wordmark for that pixel size, and a repaint, which only copies the kept wordmark.

#include "ParameterTreeHost.h"

#include "core/ParameterTable.h"
#include "core/PresetManager.h"
#include "ui/editor/V2TopStrip.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    struct TopStripScene
    {
        explicit TopStripScene (float pixelScale)
            : scale (pixelScale),
              image (juce::Image::ARGB, juce::roundToInt (1134 * scale), juce::roundToInt (95 * scale), true, juce::SoftwareImageType())
        {
            strip.setLookAndFeel (&look);
            strip.setBounds (0, 0, 1134, 95);
        }
        ~TopStripScene() { strip.setLookAndFeel (nullptr); }

        void paint()
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            strip.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        }

        float scale;
        juce::Image image;
        ParameterTreeHost host { ParameterTable::createLayout() };
        PresetManager presets { host.parameters };
        TollvaneLookAndFeel look;
        V2TopStrip strip { host.parameters, presets, &host.undoManager };
    };

    // Every paint at a new pixel size: the wordmark is resampled each time (the cost a cache saves).
    void topStripWordmarkResampled (benchmark::State& state)
    {
        TopStripScene scene (2.0f);
        int flip = 0;
        for (auto _ : state)
        {
            scene.scale = (flip++ % 2 == 0) ? 2.0f : 1.9f;
            scene.paint();
        }
    }
    BENCHMARK (topStripWordmarkResampled)->Unit (benchmark::kMillisecond);

    // A repaint at 2x with the wordmark kept: the strip's whole paint, its children included.
    void topStripRepaintCached (benchmark::State& state)
    {
        TopStripScene scene (2.0f);
        scene.paint();
        const auto cached = scene.strip.getWordmarkCache().getPixelData();
        for (auto _ : state)
            scene.paint();
        if (scene.strip.getWordmarkCache().getPixelData() != cached)
            state.SkipWithError ("the wordmark was resampled again");
    }
    BENCHMARK (topStripRepaintCached)->Unit (benchmark::kMillisecond);
}
