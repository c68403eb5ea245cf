#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Headless helpers for the tests of components: synthetic mouse events, snapshots and a record
// of the areas a component asks to repaint.
namespace ComponentProbes
{
    inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now, clicks, false };
    }

    inline void click (juce::Component& c, float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        c.mouseDown (mouseAt (c, { x, y }, mods));
        c.mouseUp (mouseAt (c, { x, y }, mods));
    }

    inline void wheel (juce::Component& c, float deltaY, bool reversed = false)
    {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        details.isReversed = reversed;
        c.mouseWheelMove (mouseAt (c, c.getLocalBounds().toFloat().getCentre()), details);
    }

    // The component and its children painted at the scale.
    inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
    }

    // Installed in place of a component's cached image: keeps every area the component asks to
    // repaint. The component paints nothing while it is installed.
    struct RepaintRecorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { all = true; return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return true; }
        void releaseResources() override {}

        bool all = false;
        std::vector<juce::Rectangle<int>> areas;
    };

    // Records the component's repaints while it lives; the component must be visible.
    struct ScopedRepaintRecord
    {
        explicit ScopedRepaintRecord (juce::Component& c) : component (c), recorder (new RepaintRecorder())
        {
            component.setCachedComponentImage (recorder);
            recorder->all = false; // installing it repaints the whole component
            recorder->areas.clear();
        }
        ~ScopedRepaintRecord() { component.setCachedComponentImage (nullptr); }

        juce::Component& component;
        RepaintRecorder* recorder; // owned by the component
    };
}
