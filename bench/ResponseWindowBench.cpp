// What the response window costs at 1x on one core: painting its card in full (card, headings,
// rows, both curves and their axes); expanding the temperament row (the accordion, the layout and
// the card's repaint); and the editor's per-tick refresh of its two steppers when nothing changed.

#include "ParameterTreeHost.h"

#include "core/MicrotuningManager.h"
#include "core/ParameterTable.h"
#include "ui/windows/ResponseWindow.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int faceWidth = 1134, faceHeight = 585;

    struct Window
    {
        Window()
        {
            window.setBounds (0, 0, faceWidth, faceHeight);
            window.setVisible (true);
        }

        juce::Component& panel() { return *window.getChildComponent (0); }

        void paintPanel()
        {
            juce::Graphics g (image);
            panel().paintEntireComponent (g, false);
            benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        }

        ParameterTreeHost host { ParameterTable::createLayout() };
        MicrotuningManager tuning;
        ResponseWindow window { host.parameters, tuning };
        juce::Image image { juce::Image::ARGB, faceWidth, faceHeight, true, juce::SoftwareImageType() };
    };

    void responsePanelPaint (benchmark::State& state)
    {
        Window w;
        w.paintPanel(); // the card's image and the ink caches filled once
        for (auto _ : state)
            w.paintPanel();
    }

    void responseRowExpand (benchmark::State& state)
    {
        Window w;
        auto& row = w.window.temperamentRow;
        w.paintPanel();
        for (auto _ : state)
        {
            row.setExpanded (! row.expanded);
            row.onExpandToggled (&row);
            w.paintPanel();
        }
    }

    void responseRefreshUnchanged (benchmark::State& state)
    {
        Window w;
        w.window.refreshSteppers();
        for (auto _ : state)
            w.window.refreshSteppers();
    }
}

BENCHMARK (responsePanelPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (responseRowExpand)->Unit (benchmark::kMillisecond);
BENCHMARK (responseRefreshUnchanged)->Unit (benchmark::kMicrosecond);
