#pragma once

#include "ReadoutSink.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What every control bound to parameters on the face shares, whatever it looks like: the change
// gesture of a drag (begun at the press, ended at the release, a double-click or when the
// control goes), each drag and each complete change a step of its own in the tree's undo
// history, the fine drag with shift, the typed-value editor of a double-click, the steps of the
// wheel and the arrow keys, the report to the face's readout and the order in which the face's
// reveal fades it in.
// The control (a component) derives from it and supplies the editor's text and look and what a
// typed text sets.
class ParameterControl
{
public:
    virtual ~ParameterControl();

    // Opens the value editor on the control's current text, all selected: Return and focus loss
    // apply, Escape cancels.
    void openValueEditor();
    // Applies the typed text (when asked to and it holds a digit) and closes the editor; it is
    // deleted from a later message. Nothing when no editor is open.
    void commitValueEditor (bool apply);
    bool isValueEditorOpen() const { return valueEditor != nullptr; }

    // A wheel notch's or an arrow key's normalised step, and with shift.
    static constexpr float nudgeStep = 0.02f;
    static constexpr float fineNudgeStep = 0.002f;

    // Written by owners.
    ReadoutSink readoutSink;
    int revealOrder = -1; // −1: always fully shown

protected:
    ParameterControl (juce::Component& owner, juce::AudioProcessorValueTreeState& tree);

    // The value editor: its text, font and justification, and what a typed text holding a digit
    // sets (one complete gesture). Told when the editor opens or closes (to repaint).
    virtual juce::String valueEditorText() const = 0;
    virtual juce::Font valueEditorFont() const = 0;
    virtual juce::Justification valueEditorJustification() const = 0;
    virtual void applyTypedText (const juce::String& text) = 0;
    virtual void valueEditorChanged (bool /*opened*/) { control.repaint(); }

    // Deletes an open editor at once, without applying it. Destructors call it first, so that a
    // focus-lost call fired by the deletion finds no editor.
    void dropValueEditor();

    // Starts a new step of the tree's undo history; what an earlier edit left pending lands in
    // the step before, however late the tree's timer would have written it.
    void beginHistoryStep();

    // The drag's gesture on an attachment, a step of its own; ending it is safe when none is open.
    void beginDragGesture (juce::ParameterAttachment& attachment);
    void endDragGesture();

    // Sets a plain value as one complete gesture, a step of its own.
    void setAsCompleteGesture (juce::ParameterAttachment& attachment, float plainValue);

    // A drag along x: the press anchors it at the value and the pointer's x, fine while shift is
    // held. Fine, the value moves 0.1 of the range per 170 pixels from the anchor; pressing or
    // releasing shift during the drag re-anchors it where the pointer is.
    void anchorDrag (bool fine, float normalisedValue, float x);
    // Re-anchors when shift changed since the last anchor; false when shift has just gone down
    // (that move holds the value still).
    bool followDragShift (bool shiftDown, float normalisedValue, float x);
    // The fine drag's value (not clamped) with the pointer at x.
    float fineDragValue (float x) const;

    // The reveal's raw ramp for this control's order (callers clamp), and its alpha.
    float revealRampOfOrder() const;
    float revealAlphaOfOrder() const;

    // Reports to the readout when a sink is set; an empty value asks it to fade away.
    void report (const juce::String& label, const juce::String& value, bool active) const;
    void reportLeft (const juce::String& label) const;

    // One wheel turn or arrow key as a step in the control's own unit: `coarse`, or `fine` with
    // shift, times the wheel's delta (turned when the wheel is reversed). The step goes to
    // `step`; a wheel delta of 0 or one that is not finite steps nothing, and a key other than
    // the arrows is left to others (false).
    template <typename Step>
    static void stepByWheel (const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel, float coarse, float fine,
                             Step&& step)
    {
        if (const auto amount = wheelAmount (mods, wheel, coarse, fine); amount != 0.0f)
            step (amount);
    }

    template <typename Step>
    static bool stepByArrowKey (const juce::KeyPress& key, float coarse, float fine, Step&& step)
    {
        const auto amount = arrowKeyAmount (key, coarse, fine);
        if (amount == 0.0f)
            return false;
        step (amount);
        return true;
    }

    static float wheelAmount (const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel, float coarse, float fine);
    static float arrowKeyAmount (const juce::KeyPress& key, float coarse, float fine);

    juce::Component& control;
    std::unique_ptr<juce::TextEditor> valueEditor;
    bool dragging = false;
    bool fineDrag = false;

private:
    juce::AudioProcessorValueTreeState& historyTree;
    juce::ParameterAttachment* dragAttachment = nullptr;
    float dragStartValue = 0.0f;
    int dragStartX = 0;
};
