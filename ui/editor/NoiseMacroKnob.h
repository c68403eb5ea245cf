#pragma once

#include "core/ParameterIDs.h"
#include "ui/foundation/HitAreaSource.h"
#include "ui/foundation/HoverAnimator.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/ReadoutSink.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <memory>

// One "noise" knob for three noise layers (vinyl surface, tape hiss, room air): a knob per layer,
// only the current character's one showing, and a stepper under it (‹ name ›) that switches the
// character. Switching carries the level over to the new layer, silences the others and switches
// the new layer on, so the one knob always controls one audible noise. Any other change of the
// character (a moment, undo, the host) only shows the matching knob.
class NoiseMacroKnob : public juce::Component, public juce::SettableTooltipClient, public HitAreaSource
{
public:
    enum NoiseType
    {
        vinyl = 0,
        tape = 1,
        room = 2
    };
    static constexpr int typeCount = 3;
    static constexpr const char* noiseTypeNames[typeCount] = { "vinyl", "tape", "room" };
    static constexpr const char* noiseLevelIDs[typeCount] = { ParameterIDs::lofiHiss, ParameterIDs::tapeNoise, ParameterIDs::ambientNoise };
    static constexpr const char* noiseSwitchIDs[typeCount] = { ParameterIDs::lofiOn, ParameterIDs::tapeNoiseOn, ParameterIDs::ambientNoiseOn };

    explicit NoiseMacroKnob (juce::AudioProcessorValueTreeState&);
    ~NoiseMacroKnob() override;

    // Each knob reports through a wrapper that first switches its layer on when it is touched.
    void setReadoutSink (ReadoutSink sink);
    // The character name's resting opacity (per moment layout).
    void setNameAlpha (float alpha);
    float getNameAlpha() const { return nameAlpha; }
    // Switches the character by −1 or +1, carrying the level over; one undoable step.
    void stepNoiseType (int delta);
    int getCurrentType() const { return currentType; }
    KnobComponent& knob (int type) { return *knobs[static_cast<size_t> (juce::jlimit (0, typeCount - 1, type))]; }
    float getWheelAccumulator() const { return wheelAccumulator; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    std::vector<Area> hitAreas() const override;

    // Written by the face.
    int revealOrder = -1;

private:
    void typeChanged (float value);
    void setParameterInGesture (juce::RangedAudioParameter&, float normalised);
    void switchOn (int type);
    void repaintLabel();

    juce::AudioProcessorValueTreeState& parameters;
    KnobComponent vinylKnob, tapeKnob, roomKnob;
    std::array<KnobComponent*, typeCount> knobs { &vinylKnob, &tapeKnob, &roomKnob };
    std::unique_ptr<juce::ParameterAttachment> typeAttachment;
    int currentType = tape;
    juce::Rectangle<int> labelArea, prevArea, nextArea;
    float nameAlpha = 0.28f;
    float wheelAccumulator = 0.0f;
    std::int8_t hoverSide = 0;
    HoverAnimator prevHover, nextHover;
    juce::Font labelFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoiseMacroKnob)
};
