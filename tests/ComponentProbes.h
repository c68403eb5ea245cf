#pragma once

#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <typeinfo>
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

    // Records the component's repaints while it lives; the component must be visible. The
    // recorder takes the place of the component's cached image, so ending the record ends the
    // component's image buffering: it paints directly afterwards.
    struct ScopedRepaintRecord
    {
        explicit ScopedRepaintRecord (juce::Component& c) : component (c), recorder (new RepaintRecorder())
        {
            component.setCachedComponentImage (recorder);
            clear();
        }
        ~ScopedRepaintRecord() { component.setCachedComponentImage (nullptr); }

        void clear()
        {
            recorder->all = false; // installing it repaints the whole component
            recorder->areas.clear();
        }

        bool repainted() const { return recorder->all || ! recorder->areas.empty(); }

        juce::Component& component;
        RepaintRecorder* recorder; // owned by the component
    };

    // Records the repaints of a component and of every visible descendant while it lives. A
    // child's repaint reaches its ancestors too, so each record holds its descendants' repaints.
    // Ending it ends the image buffering of every component it covered.
    struct ScopedRepaintRecords
    {
        explicit ScopedRepaintRecords (juce::Component& top)
        {
            add (top);
            for (auto& r : records)
                r->clear();
        }

        // The components that asked to repaint, deepest first within each branch, by name (or
        // type when unnamed).
        juce::StringArray repainted() const
        {
            juce::StringArray names;
            for (auto it = records.rbegin(); it != records.rend(); ++it)
                if ((*it)->repainted())
                {
                    const auto& c = (*it)->component;
                    names.add (c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name()));
                }
            return names;
        }

        std::vector<std::unique_ptr<ScopedRepaintRecord>> records;

    private:
        void add (juce::Component& c)
        {
            records.push_back (std::make_unique<ScopedRepaintRecord> (c));
            for (auto* child : c.getChildren())
                if (child->isVisible())
                    add (*child);
        }
    };
}
