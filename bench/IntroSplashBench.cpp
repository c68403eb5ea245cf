// What the first launch's title card costs: one frame of it at the design size and in the largest
// window (the editor painted whole under the card, as its window paints it with JUCE's software
// renderer), while the wordmark rises and halfway through the fade-out's zoom; and opening an
// editor with the card, its photograph decoded anew each time.

#include "EditorDriver.h"

#include "ui/editor/IntroSplash.h"

#include <benchmark/benchmark.h>

namespace
{
    // A card frame `range (1)` ms into the timeline of an editor `range (0)` wide.
    void IntroSplashFrame (benchmark::State& state)
    {
        const auto width = static_cast<int> (state.range (0));
        const auto instant = static_cast<juce::uint32> (state.range (1));
        EditorDriver driver ({}, width, true);
        auto* splash = dynamic_cast<IntroSplash*> (driver.find ("introSplash"));
        if (splash == nullptr)
        {
            state.SkipWithError ("no title card");
            return;
        }
        // The fade starts at the first tick past its time.
        const auto fadeStart = static_cast<juce::uint32> (IntroSplash::fadeAfterMs + 1);
        driver.advanceClock (std::min (instant, fadeStart));
        splash->timerCallback();
        if (instant > fadeStart)
            driver.advanceClock (instant - fadeStart);

        auto& editor = driver.editor();
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
        const auto paint = [&] {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, false);
        };
        paint(); // the caches at this size
        for (auto _ : state)
            paint();
    }
    BENCHMARK (IntroSplashFrame)
        ->ArgsProduct ({ { EditorDriver::designWidth, EditorDriver::largestWidth }, { 1500, 4100 } })
        ->Unit (benchmark::kMillisecond);

    // A first launch's editor opened and painted once, the photograph decoded every time.
    void EditorOpenFirstLaunch (benchmark::State& state)
    {
        EditorDriver driver;
        for (auto _ : state)
        {
            juce::ImageCache::releaseUnusedImages();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            driver.reopenEditor (true);
            state.counters["openMs"] = juce::Time::getMillisecondCounterHiRes() - start;

            // The first frame that shows the photograph makes its copy at the window's size.
            driver.advanceClock (IntroSplash::tickMs);
            auto& editor = driver.editor();
            juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            editor.paintEntireComponent (g, false);
            state.counters["withFirstFrameMs"] = juce::Time::getMillisecondCounterHiRes() - start;
        }
    }
    BENCHMARK (EditorOpenFirstLaunch)->Unit (benchmark::kMillisecond)->Iterations (3);
}
