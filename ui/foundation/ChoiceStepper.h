#pragma once

#include "HoverAnimator.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Back, value, forward: the current choice written in the middle between two arrows. A click or
// the wheel steps through the choices, wrapping at both ends. Either bound to a choice parameter
// (every step one undoable gesture) or over a plain list with a getter and a setter of its owner.
//
// Wheel movement is gathered per 0.25 and the remainder kept, so a smooth wheel steps once per
// 0.25 of movement; on X11 a notch is 0.195, so the first notch alone steps nothing.
class ChoiceStepper : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Bound to the parameter when the ID names a choice parameter; inert otherwise.
    ChoiceStepper (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);
    // Over the texts; the getter gives the starting index once, the setter (may be empty) hears
    // every step.
    ChoiceStepper (juce::StringArray texts, std::function<int()> getter, std::function<void (int)> setter);
    ~ChoiceStepper() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Steps by −1 or +1 with wrap-around: a gesture in parameter form, the setter in list form.
    void step (int direction);

    // List form: shows an index changed elsewhere (clamped to the list); never calls the setter.
    void setIndex (int newIndex);

    // The text of the shown choice as written (lower-cased); empty when there is none.
    juce::String shownText() const;

    int numChoices() const;

    juce::AudioParameterChoice* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    int index = 0;
    juce::StringArray choices;
    std::function<int()> indexGetter;
    std::function<void (int)> indexSetter;
    std::function<bool (int index)> isSelectable; // list form: a step passes over entries it refuses
    bool listMode = false;
    juce::Rectangle<int> leftZone, rightZone;
    int hoverSide = 0;
    HoverAnimator leftGlow, rightGlow;
    float wheelTotal = 0.0f;
    juce::Font font;

    // A press's step on a strip with an arrow box at each end: −1 in the left box, +1 in the right
    // one, else by the half of the strip it falls in; 0 outside the strip.
    static int clickDirection (juce::Point<int> p, juce::Rectangle<int> left, juce::Rectangle<int> right, juce::Rectangle<int> strip);

    // Adds a wheel event to a running total and steps once per 0.25 of it (forward first), keeping
    // the remainder; a delta that is not finite is ignored.
    static void stepByWheel (float& total, const juce::MouseWheelDetails& wheel, const std::function<void (int delta)>& onStep);

    static constexpr float wheelStep = 0.25f;
    static constexpr float maxWheelTotal = 64.0f; // 256 steps in one event at most
    static constexpr float arrowSize = 12.0f;
    static constexpr float fontHeight = 12.5f;

private:
    void setUpGlows();
    void repaintZone (juce::Rectangle<int> zone);
    void showValue (float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChoiceStepper)
};
