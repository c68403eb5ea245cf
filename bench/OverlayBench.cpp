// What the overlays over the face cost: opening a door window, the moment drawer or the settings
// sheet, from the click to the first painted frame (snapshot, blur, tint, paper, grain, shadows,
// card), warm and cold (the first opening of the process); one frame of a fade at the design width
// and the largest window; a hover step on one card; rebuilding the drawer's cards with fifty user
// moments.
//
// Cold figures need a process of their own, one iteration each:
//     velmo_bench --benchmark_filter='^OverlayOpenCold/0/'      (0 … 2 the doors, 3 the drawer)
//     velmo_bench --benchmark_filter='^SettingsSheetOpenCold'

#include "EditorDriver.h"

#include "core/PresetManager.h"
#include "ui/editor/FaceView.h"
#include "ui/editor/VelmoEditor.h"
#include "ui/windows/SigilDrawer.h"
#include "ui/windows/V2Window.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int drawerArg = 3;
    constexpr juce::uint32 midFadeMs = 110; // half of the fade-ins
    const char* const overlayNames[] = { "workbench", "response", "finish", "drawer" };

    void paintEditor (juce::Component& editor, juce::Image& image, juce::Rectangle<int> clip = {})
    {
        juce::Graphics g (image);
        if (! clip.isEmpty())
            g.reduceClipRegion (clip);
        editor.paintEntireComponent (g, false);
    }

    juce::Image canvasFor (const juce::Component& editor)
    {
        return { juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType() };
    }

    FaceView& faceOf (EditorDriver& d)
    {
        return *dynamic_cast<FaceView*> (d.find ("face"));
    }

    void openOverlay (EditorDriver& d, int which)
    {
        if (which == drawerArg)
            faceOf (d).toggleDrawer();
        else
            faceOf (d).handleDoorClicked (DoorButtons::doors[static_cast<size_t> (which)]);
    }

    juce::Component* overlayOf (EditorDriver& d, int which)
    {
        return d.find (overlayNames[which]);
    }

    // Open, first frame painted; then hidden again outside the timing.
    void measureOpen (benchmark::State& state, EditorDriver& driver, juce::Image& image, int which)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        openOverlay (driver, which);
        paintEditor (driver.editor(), image);
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

        state.PauseTiming();
        if (which == drawerArg)
            faceOf (driver).dismissDrawer();
        else
            faceOf (driver).closeWindow();
        driver.settle();
        state.ResumeTiming();
    }

    VelmoEditor& velmoEditorOf (EditorDriver& d)
    {
        return *dynamic_cast<VelmoEditor*> (&d.editor());
    }

    void OverlayOpen (benchmark::State& state)
    {
        const auto which = static_cast<int> (state.range (0));
        EditorDriver driver;
        driver.settle();
        auto image = canvasFor (driver.editor());
        paintEditor (driver.editor(), image);
        openOverlay (driver, which); // warm: every cache filled once
        driver.settle();
        which == drawerArg ? faceOf (driver).dismissDrawer() : faceOf (driver).closeWindow();
        driver.settle();
        for (auto _ : state)
            measureOpen (state, driver, image, which);
    }
    BENCHMARK (OverlayOpen)->DenseRange (0, 3)->UseManualTime()->Unit (benchmark::kMillisecond);

    void OverlayOpenCold (benchmark::State& state)
    {
        const auto which = static_cast<int> (state.range (0));
        EditorDriver driver;
        driver.settle();
        auto image = canvasFor (driver.editor());
        paintEditor (driver.editor(), image);
        for (auto _ : state)
            measureOpen (state, driver, image, which);
    }
    BENCHMARK (OverlayOpenCold)->DenseRange (0, 3)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

    // One frame in the middle of the fade-in: the dim layer (the frosted paper) repaints whole
    // under the editor's scale, the card fades and slides. Args: the overlay, the window's width.
    void OverlayFadeFrame (benchmark::State& state)
    {
        const auto which = static_cast<int> (state.range (0));
        EditorDriver driver ({}, static_cast<int> (state.range (1)));
        driver.settle();
        openOverlay (driver, which);
        EditorDriver::advanceClock (midFadeMs);
        driver.runTimers();
        auto* overlay = overlayOf (driver, which);
        auto image = canvasFor (driver.editor());
        paintEditor (driver.editor(), image);
        for (auto _ : state)
        {
            overlay->repaint();
            paintEditor (driver.editor(), image);
        }
    }
    BENCHMARK (OverlayFadeFrame)
        ->ArgsProduct ({ { 0, drawerArg }, { EditorDriver::designWidth, EditorDriver::largestWidth } })
        ->Unit (benchmark::kMillisecond);

    // One step of a card's hover: the card (grown by 4) painted again at the design width.
    void DrawerHoverStep (benchmark::State& state)
    {
        EditorDriver driver;
        driver.settle();
        openOverlay (driver, drawerArg);
        driver.settle();
        auto* drawer = dynamic_cast<SigilDrawer*> (overlayOf (driver, drawerArg));
        juce::Rectangle<int> card;
        for (const auto& area : drawer->hitAreas())
            if (area.name == "unohdus")
                card = area.bounds.expanded (4);
        const auto clip = driver.editor().getLocalArea (drawer, card);
        auto image = canvasFor (driver.editor());
        for (auto _ : state)
            paintEditor (driver.editor(), image, clip);
    }
    BENCHMARK (DrawerHoverStep)->Unit (benchmark::kMillisecond);

    void DrawerRebuildEntries (benchmark::State& state)
    {
        EditorDriver driver;
        driver.settle();
        for (int i = 0; i < 50; ++i)
            driver.processor.presetManager->saveUserPreset ("moment " + juce::String (i));
        auto* drawer = dynamic_cast<SigilDrawer*> (driver.find ("drawer"));
        if (drawer == nullptr)
        {
            openOverlay (driver, drawerArg);
            drawer = dynamic_cast<SigilDrawer*> (overlayOf (driver, drawerArg));
        }
        for (auto _ : state)
            drawer->rebuildEntries();
    }
    BENCHMARK (DrawerRebuildEntries)->Unit (benchmark::kMillisecond);

    // The settings sheet: the whole window frosted behind its card, opened and closed by the
    // editor (its fade is the sheet's own alpha, painted through a transparency layer).
    void measureSettingsOpen (benchmark::State& state, EditorDriver& driver, juce::Image& image)
    {
        auto& editor = velmoEditorOf (driver);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        editor.toggleSettings();
        paintEditor (editor, image);
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

        state.PauseTiming();
        editor.toggleSettings();
        driver.settle();
        state.ResumeTiming();
    }

    void SettingsSheetOpen (benchmark::State& state)
    {
        EditorDriver driver;
        driver.settle();
        auto image = canvasFor (driver.editor());
        paintEditor (driver.editor(), image);
        velmoEditorOf (driver).toggleSettings(); // warm: every cache filled once
        driver.settle();
        paintEditor (driver.editor(), image);
        velmoEditorOf (driver).toggleSettings();
        driver.settle();
        for (auto _ : state)
            measureSettingsOpen (state, driver, image);
    }
    BENCHMARK (SettingsSheetOpen)->UseManualTime()->Unit (benchmark::kMillisecond);

    void SettingsSheetOpenCold (benchmark::State& state)
    {
        EditorDriver driver;
        driver.settle();
        auto image = canvasFor (driver.editor());
        paintEditor (driver.editor(), image);
        for (auto _ : state)
            measureSettingsOpen (state, driver, image);
    }
    BENCHMARK (SettingsSheetOpenCold)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

    // One frame in the middle of the sheet's fade-in: the fade's own step (the clock moved on by a
    // millisecond, the sheet's alpha changed), then the editor painted. Arg: the window's width.
    void SettingsSheetFadeFrame (benchmark::State& state)
    {
        EditorDriver driver ({}, static_cast<int> (state.range (0)));
        driver.settle();
        velmoEditorOf (driver).toggleSettings();
        EditorDriver::advanceClock (midFadeMs);
        driver.runTimers();
        auto image = canvasFor (driver.editor());
        paintEditor (driver.editor(), image);
        for (auto _ : state)
        {
            state.PauseTiming();
            EditorDriver::advanceClock (1);
            driver.runTimers();
            state.ResumeTiming();
            paintEditor (driver.editor(), image);
        }
    }
    BENCHMARK (SettingsSheetFadeFrame)->Arg (EditorDriver::designWidth)->Arg (EditorDriver::largestWidth)->Unit (benchmark::kMillisecond);
}
