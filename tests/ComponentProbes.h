#pragma once

#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Headless helpers for the tests of components: clicks, wheel turns and a record of the areas a
// component asks to repaint.
namespace ComponentProbes
{
    inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        return TestSupport::mouseEvent (c, p, mods);
    }

    inline void click (juce::Component& c, float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        c.mouseDown (mouseAt (c, { x, y }, mods));
        c.mouseUp (mouseAt (c, { x, y }, mods));
    }

    inline void wheel (juce::Component& c, float deltaY, bool reversed = false)
    {
        auto details = TestSupport::wheel (deltaY);
        details.isReversed = reversed;
        c.mouseWheelMove (mouseAt (c, c.getLocalBounds().toFloat().getCentre()), details);
    }

    // Counts the change gestures of one parameter while it lives.
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCounter() override { parameter.removeListener (this); }
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }

        juce::AudioProcessorParameter& parameter;
        int begun = 0;
        int ended = 0;
    };

    // Installed in place of a component's cached image: keeps every area the component asks to
    // repaint. The component paints nothing while it is installed.
    struct RepaintRecorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            all = true;
            return true;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.push_back (area);
            return true;
        }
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
