/*
 * Carries a control's edits to its parameter: a drag as one open gesture, and typed, wheel or
 * arrow-key input as single values or signed steps. A history step is started before a gesture or
 * a complete change touches its attachment, so the edit is recorded in that step. The drag
 * arithmetic rests on a shared anchor of value, x and fine flag, which has to be set before a fine
 * value is asked for.
 */
#include "ParameterControl.h"

#include "ParameterHistory.h"
#include "ValueTexts.h"

#include <cmath>

namespace
{
    constexpr float fineDragPixels = 170.0f;
    constexpr float fineDragSpan = 0.1f;
}

ParameterControl::ParameterControl (juce::Component& owner, juce::AudioProcessorValueTreeState& tree)
    : control (owner), historyTree (tree)
{
}

ParameterControl::~ParameterControl()
{
    dropValueEditor();
}

void ParameterControl::dropValueEditor()
{
    // The member is already null while the editor is being deleted, so a callback into
    // commitValueEditor returns at its null test.
    auto editor = std::move (valueEditor);
    editor.reset();
}

void ParameterControl::openValueEditor()
{
    showValueEditor (control, valueEditor, valueEditorFont(), valueEditorJustification(), valueEditorText(),
                     [this] (bool apply) { commitValueEditor (apply); });
    valueEditorChanged (true);
}

void ParameterControl::commitValueEditor (bool apply)
{
    // A closed editor stays hidden until its deletion comes round: it applies nothing again.
    if (valueEditor == nullptr || ! valueEditor->isVisible())
        return;

    const auto text = valueEditor->getText();
    if (apply && holdsDigit (text))
        applyTypedText (text);

    closeValueEditor (control, valueEditor);
    valueEditorChanged (false);
}

void ParameterControl::beginHistoryStep()
{
    ParameterHistory::beginStep (historyTree);
}

void ParameterControl::beginDragGesture (juce::ParameterAttachment& attachment)
{
    // A gesture left open by an earlier drag is ended first, which keeps each begin paired with
    // one end.
    endDragGesture();
    dragging = true;
    dragAttachment = &attachment;
    beginHistoryStep();
    attachment.beginGesture();
}

void ParameterControl::endDragGesture()
{
    if (dragAttachment != nullptr)
        dragAttachment->endGesture();
    dragAttachment = nullptr;
    dragging = false;
}

void ParameterControl::setAsCompleteGesture (juce::ParameterAttachment& attachment, float plainValue)
{
    beginHistoryStep();
    attachment.setValueAsCompleteGesture (plainValue);
}

void ParameterControl::anchorDrag (bool fine, float normalisedValue, float x)
{
    fineDrag = fine;
    dragStartValue = normalisedValue;
    dragStartX = juce::roundToInt (x);
}

// The caller passes the value as it stands, so switching between coarse and fine carries on from
// there without a jump.
bool ParameterControl::followDragShift (bool shiftDown, float normalisedValue, float x)
{
    if (shiftDown == fineDrag)
        return true;
    anchorDrag (shiftDown, normalisedValue, x);
    return ! fineDrag;
}

float ParameterControl::fineDragValue (float x) const
{
    // Anchored at 0.5 and x 100, a pointer at 185 gives 85 / 170 × 0.1 = 0.05, so 0.55.
    return dragStartValue + (x - static_cast<float> (dragStartX)) / fineDragPixels * fineDragSpan;
}

float ParameterControl::revealRampOfOrder() const
{
    return revealRamp (revealOrder);
}

float ParameterControl::revealAlphaOfOrder() const
{
    return revealAlpha (revealOrder);
}

void ParameterControl::report (const juce::String& label, const juce::String& value, bool active) const
{
    // Calling an empty std::function throws, hence the test.
    if (readoutSink)
        readoutSink (label, value, active);
}

void ParameterControl::reportLeft (const juce::String& label) const
{
    report (label, {}, false);
}

float ParameterControl::wheelAmount (const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel, float coarse, float fine)
{
    // A delta that is not finite would reach the parameter as NaN.
    if (! std::isfinite (wheel.deltaY))
        return 0.0f;
    // With a coarse step of 0.02, a delta of 0.5 gives 0.01, or −0.01 when reversed.
    return (wheel.isReversed ? -wheel.deltaY : wheel.deltaY) * (mods.isShiftDown() ? fine : coarse);
}

float ParameterControl::arrowKeyAmount (const juce::KeyPress& key, float coarse, float fine)
{
    const auto code = key.getKeyCode();
    const auto step = key.getModifiers().isShiftDown() ? fine : coarse;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return step;
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return -step;
    // Zero is how stepByArrowKey recognises a foreign key, so a step size of 0 would leave the
    // arrows unhandled too.
    return 0.0f;
}
