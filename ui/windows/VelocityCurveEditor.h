#pragma once

#include "ui/windows/CurvePlot.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// How played velocity becomes sounding velocity: a curve from the softest to the loudest corner
// bent by one handle, its control point, with the handle read out below as "in" and "out" on the
// 0 … 127 scale. Dragged, wheeled (up and down only), stepped by the arrows, reset by a
// double-click; its menu offers three shapes. Every edit is one undoable step.
class VelocityCurveEditor : public juce::Component
{
public:
    enum MenuItem
    {
        straightItem = 1,
        liftItem = 2,
        holdBackItem = 3
    };

    explicit VelocityCurveEditor (juce::AudioProcessorValueTreeState&);
    ~VelocityCurveEditor() override;

    juce::PopupMenu makeContextMenu() const;
    void handleMenuResult (int result);

    // The handle on screen, and the readout's numbers (the handle × 127, halves to even).
    juce::Point<float> handlePosition() const;
    int inValue() const;
    int outValue() const;
    bool isDragging() const { return dragging; }

    // For scripts: "handle" (its hit box) and "plot".
    std::vector<CurvePlot::NamedArea> hitAreas() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override {}

    static constexpr float handleHitRadius = 12.0f;

private:
    bool isOverHandle (juce::Point<float> position) const;
    void resetHandles();
    void applyHandles (float x, float y);
    // Ends the gestures a drag began, if one runs.
    void endDrag();

    juce::AudioProcessorValueTreeState& tree;
    std::unique_ptr<juce::ParameterAttachment> attachmentX, attachmentY;
    float handleX = 0.5f;
    float handleY = 0.5f;
    bool dragging = false;
    bool hovered = false;
    juce::Point<float> dragStartMouse;
    juce::Point<float> dragStartHandle { 0.5f, 0.5f };
    juce::Font labelFont, valueFont;
    juce::Path curvePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityCurveEditor)
};
