#pragma once

#include "HoverAnimator.h"
#include "ParameterControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A horizontal bar bound to one parameter, set by clicking or dragging anywhere along it, with
// its label and value text. A dot at its left end switches a companion on parameter or, without
// one, mutes the level to 0 and restores it; three dots cycle a companion three-way mode. The face
// style draws the hand-inked box with an ink wash; the row style (door-window rows) text only.
class FillSlider : public juce::Component, public juce::SettableTooltipClient, public ParameterControl
{
public:
    FillSlider (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& label,
                const juce::String& onParamID, const juce::String& modeParamID);
    ~FillSlider() override;

    void storePreMuteValue (float normalisedLevel);
    float recallPreMuteValue (float fallback) const;

    // The inner area of the box in the slider's coordinates.
    juce::Rectangle<float> contentArea() const;

    void sendReadout();
    juce::String valueText() const;
    bool isLit() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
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

    // Written by owners; after changing showsDot, alwaysOn or rowStyle they call resized() and repaint().
    bool showsDot = true;
    bool alwaysOn = false;
    bool bipolar = false;
    float bipolarCentre = 0.5f;
    bool rowStyle = false;

    // The box artwork's design size; the face style maps it onto the slider.
    static constexpr float boxDesignWidth = 432.0f;
    static constexpr float boxDesignHeight = 72.0f;

private:
    void mainChanged (float plainValue);
    void jumpTo (float normalised);
    void nudge (float normalisedDelta);
    void clearReadout();
    juce::String valueEditorText() const override;
    juce::Font valueEditorFont() const override { return valueFont; }
    juce::Justification valueEditorJustification() const override { return juce::Justification::centredRight; }
    void applyTypedText (const juce::String& text) override;
    void paintRow (juce::Graphics&);
    void paintFace (juce::Graphics&);
    // The face's steps, back to front. The fill (the washed span of the content area) runs from
    // 0, or from the bipolar centre, to the value.
    juce::Rectangle<float> fillArea (juce::Rectangle<float> contentArea) const;
    void paintWash (juce::Graphics&, juce::Rectangle<float> fill, float mainAlpha) const;
    void paintCentreTick (juce::Graphics&, juce::Rectangle<float> contentArea, float mainAlpha) const;
    void paintEdgeMarker (juce::Graphics&, juce::Rectangle<float> contentArea, float mainAlpha) const;
    void paintBox (juce::Graphics&, bool lit, float mainAlpha) const;
    void paintFaceLabel (juce::Graphics&, bool lit, float mainAlpha) const;
    void paintFocusUnderline (juce::Graphics&) const;
    void paintFaceValue (juce::Graphics&, juce::Rectangle<float> fill, bool lit, float valueAlpha) const;
    void paintValueOverWash (juce::Graphics&, juce::Rectangle<float> fill, const juce::String& text, float valueAlpha) const;
    void paintModeDots (juce::Graphics&, juce::Rectangle<float> fill, float mainAlpha) const;
    void paintSwitchDot (juce::Graphics&, bool lit, float mainAlpha) const;

    friend struct FillSliderTestAccess;

    juce::AudioProcessorValueTreeState& state;
    juce::String paramID;
    juce::RangedAudioParameter* parameter = nullptr;
    juce::RangedAudioParameter* onParameter = nullptr;
    juce::RangedAudioParameter* modeParameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    std::unique_ptr<juce::ParameterAttachment> onAttachment;
    std::unique_ptr<juce::ParameterAttachment> modeAttachment;
    juce::String label;
    float value = 0.0f;
    bool isOn = true;
    int mode = 1;
    float restoreValue = 0.5f;
    float firstClickValue = -1.0f;
    HoverAnimator hover;
    juce::Rectangle<float> dotHitArea;
    juce::Rectangle<float> dotArea;
    juce::Rectangle<int> valueArea;
    juce::Rectangle<float> modeArea;
    juce::Font labelFont;
    juce::Font valueFont;
    int valueTextWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FillSlider)
};
