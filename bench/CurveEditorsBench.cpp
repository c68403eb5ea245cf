// What a drag step of the response window's curve editors costs at 1x on one core: the mouse
// moves the handle (its parameters written inside the drag's gestures), then the editor and its
// value labels are painted in full at their size in the window, 292 x 158.

#include "ParameterTreeHost.h"

#include "core/ParameterTable.h"
#include "ui/windows/EnvelopeCurveEditor.h"
#include "ui/windows/VelocityCurveEditor.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int width = 292, height = 158;

    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &c, &c, now, p, now, 1, false };
    }

    // Presses at `from`, then each iteration drags to one of two points and paints everything.
    template <typename Editor>
    void dragLoop (benchmark::State& state, Editor& editor, juce::Point<float> from)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        editor.mouseDown (mouseAt (editor, from));
        int step = 0;
        for (auto _ : state)
        {
            const auto dx = (++step & 1) != 0 ? 12.0f : -12.0f;
            editor.mouseDrag (mouseAt (editor, from + juce::Point<float> (dx, -dx)));
            juce::Graphics g (image);
            editor.paintEntireComponent (g, false);
            benchmark::DoNotOptimize (image.getPixelAt (0, 0));
        }
        editor.mouseUp (mouseAt (editor, from));
    }

    void envelopeDragStep (benchmark::State& state)
    {
        ParameterTreeHost host (ParameterTable::createLayout());
        EnvelopeCurveEditor editor (host.parameters);
        editor.setBounds (0, 0, width, height);
        dragLoop (state, editor, editor.computeCurvePoints().decayEnd);
    }

    void velocityDragStep (benchmark::State& state)
    {
        ParameterTreeHost host (ParameterTable::createLayout());
        VelocityCurveEditor editor (host.parameters);
        editor.setBounds (0, 0, width, height);
        dragLoop (state, editor, editor.handlePosition());
    }
}

BENCHMARK (envelopeDragStep)->Unit (benchmark::kMicrosecond);
BENCHMARK (velocityDragStep)->Unit (benchmark::kMicrosecond);
