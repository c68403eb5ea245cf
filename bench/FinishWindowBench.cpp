// What the finish window costs at the design width: painting its card in full (card image, title,
// headings, eleven rows) and expanding a row (the accordion collapsing the other, the layout and
// the card painted again).

#include "EditorDriver.h"

#include "ui/editor/FaceView.h"
#include "ui/windows/FinishWindow.h"

#include <benchmark/benchmark.h>

namespace
{
    struct OpenFinish
    {
        OpenFinish()
        {
            driver.settle();
            dynamic_cast<FaceView&> (*driver.find ("face")).handleDoorClicked (DoorId::finish);
            driver.settle();
            window = dynamic_cast<FinishWindow*> (driver.find ("finish"));
            panel = window->row (0).getParentComponent();
            image = { juce::Image::ARGB, panel->getWidth(), panel->getHeight(), true, juce::SoftwareImageType() };
        }

        void paintPanel()
        {
            juce::Graphics g (image);
            panel->paintEntireComponent (g, false);
        }

        // A click on the row's chevron, as the pointer gives it.
        void toggle (int row)
        {
            auto& r = window->row (row);
            driver.clickAt (r, r.chevronHitArea.getCentre().toFloat());
        }

        EditorDriver driver;
        FinishWindow* window = nullptr;
        juce::Component* panel = nullptr;
        juce::Image image;
    };

    void FinishPanelPaint (benchmark::State& state)
    {
        OpenFinish finish;
        finish.paintPanel();
        for (auto _ : state)
            finish.paintPanel();
    }
    BENCHMARK (FinishPanelPaint)->Unit (benchmark::kMillisecond);

    // Delay and filter expanded in turn: each step collapses the other.
    void FinishRowExpand (benchmark::State& state)
    {
        OpenFinish finish;
        finish.paintPanel();
        bool delay = true;
        for (auto _ : state)
        {
            finish.toggle (delay ? FinishWindow::delay : FinishWindow::filter);
            finish.paintPanel();
            delay = ! delay;
        }
    }
    BENCHMARK (FinishRowExpand)->Unit (benchmark::kMillisecond);
}
