#pragma once

#include "ui/foundation/ValueLabelLookAndFeel.h"
#include "ui/windows/CurvePlot.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

// The piano's amplitude envelope as a curve with three handles: the peak (attack), the end of the
// decay (decay across, sustain up) and the end of the release. The time axis compresses each
// segment so that even a zero-length one keeps a visible width, and its scale holds still while a
// handle is dragged. Below the plot, the four values as editable labels ("a", "d", "s", "r").
// Every drag, reset, menu choice, wheel or arrow step and typed value is one undoable step.
class EnvelopeCurveEditor : public juce::Component
{
public:
    enum Handle
    {
        none = 0,
        peak = 1,
        decayEnd = 2,
        releaseEnd = 3
    };

    // A parameter's range and default in its own units; {0, 1, 0} for a missing parameter.
    struct ParamRange
    {
        float start = 0.0f;
        float end = 1.0f;
        float defaultValue = 0.0f;

        float clamp (float v) const { return juce::jlimit (start, end, v); }
    };

    struct CurvePoints
    {
        juce::Point<float> start, peak, decayEnd, sustainEnd, releaseEnd;
    };

    // The menu's items: the handle's own reset, then the reset of everything.
    enum MenuItem
    {
        resetHandleItem = 1,
        resetAllItem = 2
    };

    explicit EnvelopeCurveEditor (juce::AudioProcessorValueTreeState&);
    ~EnvelopeCurveEditor() override;

    // Seconds to display seconds: below the cap, log-compressed into (0.65, 1] × cap (0 keeps
    // 0.65 × cap); from the cap on, unchanged. fromDisplayTime inverts it.
    static float toDisplayTime (float seconds, float cap);
    static float fromDisplayTime (float displaySeconds, float cap);
    static constexpr float attackCap = 0.7f;
    static constexpr float decayCap = 2.0f; // also the release's

    // "15 ms" below a second, else "1.2 s".
    static juce::String formatTime (double seconds);
    // A typed time: "80 ms", "80ms", "1.5 s", "1.5 sec", "1.5 seconds"; a bare number is seconds
    // up to 10 and milliseconds above; no number reads 0; empty text gives the fallback.
    static float parseTime (const juce::String& text, float fallbackSeconds);
    // "60%".
    static juce::String formatLevel (float level);
    // A typed sustain: "75%" and "75" are percents, "0.75" a level; empty text gives the fallback.
    static float parseLevel (const juce::String& text, float fallbackLevel);

    Handle handleAt (juce::Point<float> position) const;
    CurvePoints computeCurvePoints() const;
    // Where a handle is drawn (none: the curve's start).
    juce::Point<float> handlePosition (Handle handle) const;
    float getTimeSpan() const { return timeSpan; }
    Handle getSelectedHandle() const { return selectedHandle; }

    // The context menu over a handle (none: empty space), and what its item `result` does (0 = dismissed).
    juce::PopupMenu makeContextMenu (Handle handle) const;
    void handleMenuResult (Handle handle, int result);

    // The grabbable handles, for scripts: "peak", "decayEnd", "releaseEnd".
    std::vector<CurvePlot::NamedArea> hitAreas() const;

    juce::Label& labelFor (int column);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    static constexpr float handleHitRadius = 14.0f;
    static constexpr int columns = 4;

private:
    friend struct EnvelopeTestAccess;

    // One envelope parameter: its binding, its range and its label.
    enum Column
    {
        attackColumn = 0,
        decayColumn = 1,
        sustainColumn = 2,
        releaseColumn = 3
    };

    // The time a handle moves across: attack, decay or release.
    static Column timeColumnOf (Handle handle);
    // Calls fn with each column the handle moves, in order: the decay's end moves decay, then sustain.
    template <typename Fn>
    static void forColumnsOf (Handle handle, Fn&& fn)
    {
        if (handle == none)
            return;
        fn (timeColumnOf (handle));
        if (handle == decayEnd)
            fn (sustainColumn);
    }
    juce::ParameterAttachment* attachmentFor (int column) const;
    float& valueFor (int column);
    const ParamRange& rangeFor (int column) const;
    void setUpValueLabel (juce::Label& label);
    void styleTextEditor (juce::Label& label);
    void updateLabelHighlight();
    void labelEdited (int column);
    void showValue (int column);
    void timeChanged (int column, float seconds);

    void updateTimeSpan();
    void resetAll();
    void resetColumn (int column);
    void resetHandle (Handle handle);
    bool nudge (int column, int direction, float factor);
    void beginGestures (Handle handle);
    void endGestures (Handle handle);
    float displayAttack() const;
    float displayDecay() const;
    float displayRelease() const;

    juce::AudioProcessorValueTreeState& tree;
    std::unique_ptr<juce::ParameterAttachment> attackAttachment, decayAttachment, sustainAttachment, releaseAttachment;
    float attackSeconds = 0.015f;
    float decaySeconds = 0.5f;
    float sustainLevel = 0.6f;
    float releaseSeconds = 1.5f;
    Handle dragHandle = none;
    Handle hoverHandle = none;
    Handle selectedHandle = none;
    juce::Point<float> dragStartMouse;
    std::array<float, columns> dragStartValues {};
    float timeSpan = 4.0f;
    ValueLabelLookAndFeel valueLabelLookAndFeel;
    juce::Label attackLabel, decayLabel, sustainLabel, releaseLabel;
    std::array<juce::Rectangle<int>, columns> tagAreas;
    ParamRange attackRange, decayRange, sustainRange, releaseRange;
    juce::Font tagFont, labelFont;
    juce::Path curvePath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvelopeCurveEditor)
};
