#pragma once

#include "ui/foundation/ModuleRow.h"
#include "ui/windows/EnvelopeCurveEditor.h"
#include "ui/windows/V2Window.h"
#include "ui/windows/VelocityCurveEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

class MicrotuningManager;

// The response door: the envelope and velocity curves side by side, then the voice's rows (release
// samples, velocity colour, global tuning, stretch) and the temperament with its root. The
// temperament and the root are the tuning manager's own state, read back through getters; the
// editor's timer shows changes made elsewhere through refreshSteppers.
class ResponseWindow : public V2Window
{
    // First, so that the rows' getters can use them while the rows are built.
    juce::AudioProcessorValueTreeState& parameters;
    MicrotuningManager& tuning;

public:
    ResponseWindow (juce::AudioProcessorValueTreeState&, MicrotuningManager&);
    ~ResponseWindow() override;

    int contentHeight (int width) override;
    void layoutContent (juce::Rectangle<int> area) override;
    void paintContent (juce::Graphics&) override;
    // The base's zones, the curve editors' handles ("envelope.peak", "velocity.handle", …) and the
    // "voice" heading, in the window's coordinates.
    std::vector<Area> hitAreas() const override;

    // Shows the tuning manager's temperament and root in their steppers (the editor's timer calls
    // it); never sets the tuning and repaints only a stepper whose index moved.
    void refreshSteppers();

    // The temperament list's entries; the last one stands for a Scala file and can be chosen only
    // while the tuning manager holds one.
    static const juce::StringArray& temperamentNames();

    // The root stepper, row 5's detail.
    ChoiceStepper& rootStepper() const;

    EnvelopeCurveEditor envelopeEditor;
    VelocityCurveEditor velocityEditor;
    ModuleRow releaseRow, colourRow, tuneRow, stretchRow, temperamentRow;

private:
    friend struct ResponseWindowTestAccess;

    juce::Rectangle<int> envelopeLabelArea, velocityLabelArea;
    juce::Rectangle<float> envelopeFrame, velocityFrame;
    juce::Image axesImage; // both axes as drawn at axesImageScale over axesImageArea (panel coordinates)
    juce::Rectangle<int> axesImageArea;
    float axesImageScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponseWindow)
};
