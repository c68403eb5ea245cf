#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>

// The playable on-screen keyboard: the framework's keyboard on the processor's keyboard state
// with the house look. White keys are warm paper, black keys near-black ink; a pressed key is
// tinted fully, and on release its tint fades out over 800 ms while a small timer repaints the
// fading keys. Notes that reach the keyboard state from MIDI light the keys the same way.
//
// The fade state changes only while a key is painted: a note pressed and released between two
// paints never shows, and a key released while the keyboard is hidden fades when it is shown
// again. Release times read the foundation clock.
class VelmoKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    explicit VelmoKeyboardComponent (juce::MidiKeyboardState& keyboardState);
    ~VelmoKeyboardComponent() override;

    void paint (juce::Graphics&) override;
    void drawWhiteNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    // The settings the editor gives its keyboard: buffered, the framework's overlay, separator and
    // label colours transparent, notes 21 to 108 from 21, 52 white keys across the current width
    // (left as it is while the width is 0), no scroll buttons, and no timer of its own looking for
    // changes in the keyboard state (the editor's status tick calls showStateChanges instead).
    void useEditorSettings();

    // Repaints the keys whose state changed since the last look. The framework's keyboard looks
    // 20 times a second on a timer of its own; under the editor, whose status tick looks instead,
    // a resting window wakes for one timer less.
    void showStateChanges();
    bool looksForStateChangesItself();

    struct KeyColours
    {
        juce::Colour white, whitePressed, black, blackPressed, lines;
    };
    static const KeyColours keyColours;
    static const juce::Colour topLineColour;
    static constexpr float topLineHeight = 1.5f;

    struct DecayTimer : juce::Timer
    {
        explicit DecayTimer (VelmoKeyboardComponent& k) : keyboard (k) {}
        void timerCallback() override;
        VelmoKeyboardComponent& keyboard;
    };

    static constexpr int numNotes = 128;
    static constexpr float fadeMs = 800.0f;
    static constexpr int decayIntervalMs = 41;
    static constexpr int firstEditorNote = 21, lastEditorNote = 108, editorWhiteKeys = 52;

    DecayTimer decayTimer { *this };
    std::array<float, numNotes> fade {};
    std::array<juce::uint32, numNotes> releaseTime {};
    std::array<bool, numNotes> pressed {};

private:
    // The tint of a key being painted, moving its fade state on.
    float tintFor (int note, bool isDown);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoKeyboardComponent)
};
