#pragma once

#include "HoverAnimator.h"
#include "ParameterControl.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The knob needs the model's MIDI-learn manager for its context menu; only its public interface is used.
class MidiLearnManager;

// `count` (at least 2) values in [−amplitude, amplitude) that vary smoothly: cosine interpolation
// between control points drawn every three values from a 64-bit linear congruential generator
// started at the seed. With `wrap` the last control point is the first (a closed loop).
std::vector<float> smoothNoise (int count, int seed, bool wrap, float amplitude);

// The wobbly ink ring of a dial of size s: one open sub-path around the rotary range, or an
// empty path when the dial is too small for a ring.
juce::Path makeKnobRingPath (float dialSize, int seed, float startAngle, float endAngle);

// A rotary control bound to one parameter: a hand-inked dial, its label (with the learned MIDI
// controller) and its value text. It takes drags on the dial, the wheel, arrow keys, typed values
// (double-click) and a context menu for MIDI learn and reset; each change outside a drag is one
// undoable gesture. It fades in with the face's reveal and reports itself to the face's readout.
class KnobComponent : public juce::Component, public ParameterControl, private juce::Slider::Listener
{
public:
    enum AccentColour
    {
        noAccent = 0,
        amberAccent = 1
    };

    // Draws the dial on the knob's inner slider: ticks, ring, value arc, glow and pointer.
    class KnobLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        explicit KnobLookAndFeel (KnobComponent& ownerKnob) : owner (ownerKnob) {}
        ~KnobLookAndFeel() override = default;

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    private:
        KnobComponent& owner;
    };

    KnobComponent (juce::AudioProcessorValueTreeState& state, const juce::String& paramID, const juce::String& label,
                   const juce::String& tooltip, AccentColour accent);
    ~KnobComponent() override;

    void setInactive (bool shouldBeInactive);
    bool isInactive() const { return inactive; }

    // The context menu for the current learn state, and what choosing its item `result` does
    // (0 = dismissed). Items: 1 cancel learn, 2 learn, 3 unmap, 4 reset to default.
    juce::PopupMenu makeContextMenu() const;
    void handleMenuResult (int result);

    void sendReadout();
    void clearReadout();
    juce::String formatValue() const;

    // The label as drawn: lower case, with " [ccN]" when a controller is mapped to the parameter.
    juce::String labelText() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

    // A press that opens a context menu: the right button, or ctrl held.
    static bool isPopupMenuPress (const juce::ModifierKeys& mods);

    // Written by owners.
    MidiLearnManager* midiLearn = nullptr;
    bool bipolar = false;
    float bipolarOrigin = 0.5f;

    static constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float endAngle = juce::MathConstants<float>::pi * 2.75f;
    static constexpr int dragPixels = 170;
    static constexpr int fineDragPixels = 1700;
    static constexpr int textRowsHeight = 36;

private:
    // The inner slider: a popup-menu press never drags it. A drag is about to open its gesture
    // when onDragStarting is called, before the slider's listeners hear of it.
    class DialSlider : public juce::Slider
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void startedDragging() override;

        std::function<void()> onDragStarting;

    private:
        bool ignoringPress = false;
    };

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { sliderGestureOpen = true; }
    void sliderDragEnded (juce::Slider*) override { sliderGestureOpen = false; }

    // Sets the slider as one complete gesture of its own (its own undo transaction).
    void setValueAsGesture (double plainValue);
    void nudge (float normalisedDelta);
    void showContextMenu();
    float revealFactor() const;

    juce::String valueEditorText() const override;
    juce::Font valueEditorFont() const override { return valueFont; }
    juce::Justification valueEditorJustification() const override { return juce::Justification::centred; }
    void applyTypedText (const juce::String& text) override;
    void valueEditorChanged (bool opened) override;

    friend class KnobLookAndFeel;
    friend struct KnobTestAccess;

    juce::AudioProcessorValueTreeState& state;
    KnobLookAndFeel lookAndFeel { *this };
    DialSlider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::String paramID;
    juce::String label;
    juce::String tooltip;
    juce::RangedAudioParameter* parameter = nullptr;
    double defaultValue = 0.0;
    HoverAnimator hover;
    HoverAnimator press;
    bool nudging = false;
    bool sliderGestureOpen = false;
    juce::Path ringPath;
    int seed = 0;
    bool inactive = false;
    juce::Rectangle<int> labelArea;
    juce::Rectangle<int> valueArea;
    juce::String lastValueText;
    juce::Font labelFont;
    juce::Font valueFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobComponent)
};
