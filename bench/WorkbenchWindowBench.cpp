// What the workbench window costs at 1x on one core: painting its card in full (card image, title,
// headings, the eight rows, the pianist's intensity stepper, the bay), and expanding or collapsing
// the pianist's row with its chevron (the accordion, the layout and the card painted again).

#include "ParameterTreeHost.h"

#include "core/ParameterTable.h"
#include "ui/windows/WorkbenchWindow.h"

#include <benchmark/benchmark.h>

namespace
{
    struct Workbench
    {
        Workbench()
        {
            face.setBounds (0, 0, 1134, 585);
            face.addAndMakeVisible (window);
            window.setBounds (face.getLocalBounds());
            window.pianistRow.expandFade.snapTo (1.0f);
            image = juce::Image (juce::Image::ARGB, panel().getWidth(), panel().getHeight(), true, juce::SoftwareImageType());
        }

        juce::Component& panel() { return *window.getChildComponent (0); }

        void paintPanel()
        {
            juce::Graphics g (image);
            panel().paintEntireComponent (g, false);
            benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        }

        ParameterTreeHost tree { ParameterTable::createLayout() };
        juce::Component face;
        WorkbenchWindow window { tree.parameters };
        juce::Image image; // the card's size
    };

    juce::MouseEvent pressOn (juce::Component& c, juce::Point<float> at)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1,
                 false };
    }

    void workbenchPanelPaint (benchmark::State& state)
    {
        Workbench w;
        for (auto _ : state)
            w.paintPanel();
    }

    // One chevron click (expanding and collapsing in turn) and the card painted after it.
    void workbenchRowExpand (benchmark::State& state)
    {
        Workbench w;
        auto& row = w.window.pianistRow;
        const auto chevron = row.chevronHitArea.toFloat().getCentre();
        for (auto _ : state)
        {
            row.mouseDown (pressOn (row, chevron));
            row.expandFade.snapTo (row.expanded ? 1.0f : 0.0f);
            w.paintPanel();
        }
    }
}

BENCHMARK (workbenchPanelPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (workbenchRowExpand)->Unit (benchmark::kMicrosecond);
