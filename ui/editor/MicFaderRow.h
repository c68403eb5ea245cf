#pragma once

#include "ui/editor/MicTables.h"
#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/ParameterControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

// The close, overhead and room gain faders under the piano picture: a press on a track jumps the
// gain there and drags it (shift for fine), the wheel and the arrow keys step it in decibels, a
// double-click types a value. The fader under the pointer or being dragged is reported to the
// face, which lights its microphone on the picture; a moment's layout may subdue a fader or make
// it unavailable. Each edit is one undoable step.
class MicFaderRow : public juce::Component, public juce::TooltipClient, public ParameterControl, public HitAreaSource
{
public:
    enum FaderMode
    {
        normal = 0,
        subdued = 1,     // the label dimmer
        unavailable = 2, // faint, "-", no input and no tooltip
    };

    struct Fader
    {
        juce::String name;
        juce::RangedAudioParameter* param = nullptr;
        std::unique_ptr<juce::ParameterAttachment> attachment; // with the tree's undo manager
        float value = 0.0f;                                    // normalised
        float unityPos = -1.0f;                                // where 0 dB sits, −1 when outside the range
        juce::Rectangle<int> rowRect;
        juce::Rectangle<float> trackRect;
        juce::Rectangle<int> labelRect, valueRect;
        HoverAnimator hover;
    };

    explicit MicFaderRow (juce::AudioProcessorValueTreeState&);
    ~MicFaderRow() override;

    // The face sets each fader's mode when a moment's layout is applied.
    void setFaderMode (int index, int mode);
    int getFaderMode (int index) const;

    void openValueEditor (int index);
    using ParameterControl::commitValueEditor;

    const Fader& fader (int index) const { return faders[static_cast<size_t> (index)]; }
    int getHoveredFader() const { return hoveredFader; }
    int getDraggingFader() const { return draggingFader; }
    int getKeyFader() const { return keyFader; }
    int getEditingFader() const { return editingFader; }

    // The fader being dragged, else the hovered one (−1: none), and whether a drag runs.
    std::function<void (int index, bool dragging)> onActiveFaderChanged;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    juce::String getTooltip() override;
    std::vector<Area> hitAreas() const override;

    // Gain steps in decibels: per unit of wheel delta and per arrow key, coarse and with shift.
    static constexpr float wheelDecibels = 4.0f, fineWheelDecibels = 1.0f;
    static constexpr float keyDecibels = 1.0f, fineKeyDecibels = 0.1f;

private:
    int rowHit (juce::Point<int>) const;
    bool onTrack (int index, juce::Point<int>) const;
    void recomputeActiveFader();
    void sendReadout (int index);
    void clearReadout (int index);
    void setDecibelsAsGesture (int index, float decibels);
    void endDrag();
    void repaintRow (int index);

    juce::String valueEditorText() const override;
    juce::Font valueEditorFont() const override { return valueFont; }
    juce::Justification valueEditorJustification() const override { return juce::Justification::centredRight; }
    void applyTypedText (const juce::String& text) override;
    void valueEditorChanged (bool opened) override;

    friend struct MicFaderRowTestAccess;

    std::array<Fader, MicTables::count> faders;
    std::array<int, MicTables::count> modes {};
    int hoveredFader = -1;
    int draggingFader = -1;
    int keyFader = -1;
    float lastClickValue = -1.0f;
    int lastClickFader = -1;
    int lastActiveFader = -1;
    int editingFader = -1;
    juce::Font labelFont, valueFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicFaderRow)
};
