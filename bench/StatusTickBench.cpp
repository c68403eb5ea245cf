// What the editor's 41 ms status tick costs on the message thread: a tick in which nothing changed
// (reading every published value and comparing), and one in which both meters and the load figure
// move, with what it asks to repaint (the status bar's meter and load areas and the master output's
// meter), and those areas painted as the window then paints them at 1x.

#include "EditorDriver.h"
#include "tests/VelmoEditorTestAccess.h"

#include <benchmark/benchmark.h>

namespace
{
    struct StatusTickScene
    {
        StatusTickScene()
        {
            driver.settle();
            editor.stopTimer(); // the benchmark makes the ticks
        }

        // Peaks that rise on every tick (the meters follow at once) and a load that moves by more
        // than a tenth of a percent, half a second on: every moving value shows something new.
        void moveEverything()
        {
            const auto peak = 0.001f + static_cast<float> (step % 900) / 1000.0f;
            driver.processor.outputPeakLeft = peak;
            driver.processor.outputPeakRight = peak * 0.5f;
            driver.processor.cpuLoad = step % 2 == 0 ? 0.1f : 0.9f;
            ++step;
            EditorDriver::advanceClock (500);
        }

        EditorDriver driver;
        VelmoEditor& editor = dynamic_cast<VelmoEditor&> (driver.editor());
        int step = 0;
    };

    void statusTickIdle (benchmark::State& state)
    {
        StatusTickScene scene;
        scene.editor.timerCallback();
        for (auto _ : state)
        {
            EditorDriver::advanceClock (VelmoEditor::statusIntervalMs);
            scene.editor.timerCallback();
        }
    }
    BENCHMARK (statusTickIdle)->Unit (benchmark::kMicrosecond);

    void statusTickMovingMetersAndLoad (benchmark::State& state)
    {
        StatusTickScene scene;
        for (auto _ : state)
        {
            state.PauseTiming();
            scene.moveEverything();
            state.ResumeTiming();
            scene.editor.timerCallback();
        }
        if (VelmoEditorTestAccess::statusBar (scene.editor).cpuShownPermille < 0)
            state.SkipWithError ("the load figure never moved");
    }
    BENCHMARK (statusTickMovingMetersAndLoad)->Unit (benchmark::kMicrosecond);

    // The same tick, then the areas it invalidated painted with the software renderer: the status
    // bar's meters and load figure, and the master output's meter.
    void statusTickMovingPainted (benchmark::State& state)
    {
        StatusTickScene scene;
        auto& bar = VelmoEditorTestAccess::statusBar (scene.editor);
        auto& master = VelmoEditorTestAccess::face (scene.editor).topStrip.masterOut;
        juce::Image barImage (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true, juce::SoftwareImageType());
        juce::Image masterImage (juce::Image::ARGB, master.getWidth(), master.getHeight(), true, juce::SoftwareImageType());
        double barMs = 0.0, masterMs = 0.0;
        for (auto _ : state)
        {
            state.PauseTiming();
            scene.moveEverything();
            state.ResumeTiming();
            scene.editor.timerCallback();
            auto start = juce::Time::getMillisecondCounterHiRes();
            {
                juce::Graphics g (barImage);
                juce::RectangleList<int> dirty (bar.meterArea());
                dirty.add (bar.loadArea());
                g.reduceClipRegion (dirty);
                bar.paintEntireComponent (g, false);
            }
            barMs += juce::Time::getMillisecondCounterHiRes() - start;
            start = juce::Time::getMillisecondCounterHiRes();
            {
                juce::Graphics g (masterImage);
                g.reduceClipRegion (master.getMeterArea().getSmallestIntegerContainer());
                master.paint (g);
            }
            masterMs += juce::Time::getMillisecondCounterHiRes() - start;
            benchmark::DoNotOptimize (barImage.getPixelAt (0, 0));
        }
        // The two paints' shares, in ms per tick.
        state.counters["statusBarMs"] = benchmark::Counter (barMs, benchmark::Counter::kAvgIterations);
        state.counters["masterMeterMs"] = benchmark::Counter (masterMs, benchmark::Counter::kAvgIterations);
    }
    BENCHMARK (statusTickMovingPainted)->Unit (benchmark::kMicrosecond);
}
