/*
 * A rotary control with a label and a value text beneath its dial, bound to a plugin parameter
 * when the given ID exists. The inner slider handles dragging and calls back into the knob's
 * look-and-feel to draw the dial, while the knob draws the two text rows and handles the menu,
 * wheel, arrow keys and typed values. Those last inputs and the reset all go through one method
 * that wraps the change in a history step and a host gesture. The knob also listens to the
 * slider's mouse events, which drive the shared hover and press animations that both drawing
 * routines read. Layout builds the wobbly ring once, and painting only moves it into place.
 */
#include "KnobComponent.h"

#include "HouseFonts.h"
#include "InkDrawing.h"
#include "SpriteCache.h"
#include "TollvaneLookAndFeel.h"
#include "ValueLabelLookAndFeel.h"
#include "ValueTexts.h"

#include "core/MidiLearnManager.h"

#include <cstdint>

namespace
{
    // The ring's centre line lies 7.3 inside the dial's edge, which leaves room for the ticks
    // drawn between 4 and 1 from that edge.
    constexpr float ringInset = 1.0f + 3.0f + 2.0f + 1.3f;
    constexpr float minRingRadius = 4.0f;
    // One segment for about 8 pixels of arc length.
    constexpr float ringSegmentsPerPixel = 0.125f;
    constexpr float pointerInset = 1.3f + 4.0f;
    constexpr float strokeWidth = 2.6f;
    constexpr float inactiveStrength = 0.32f;
    constexpr float glowAlpha = 0.07f;
    constexpr float pressShown = 0.001f;   // the least press that shows its glow and pointer
    constexpr float visibleAlpha = 0.002f; // the least alpha worth drawing
    constexpr float minArcAngle = 0.001f;  // radians: a shorter value arc is not drawn
    constexpr int tickCount = 7;
    constexpr int ringAlphaByte = 33;
    constexpr int restPointerAlphaByte = 140;
    constexpr float inactiveLabelAlpha = 0.28f;
    constexpr float inactiveValueAlpha = 0.18f;
    constexpr SpriteId underlineSprite = 4;
    // Breaks are off, so the focus underline has dry patches but no pen breaks.
    constexpr InkStrokeStyle underlineStyle { 1.2f, 1.0f, false, true, 1.0f, false };
    constexpr int editorMinWidth = 48;
    constexpr int editorHeight = 18;

    using HousePalette::colourOf;
    using HousePalette::Role;

    // Angle 0 points up and grows clockwise, as in JUCE's arcs, hence sine for x and minus cosine
    // for y.
    juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    const juce::PathStrokeType inkStroke (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Where a dial is drawn: its centre, half its size and the radius of its ring.
    struct Dial
    {
        float cx, cy, half, radius;
    };

    // The ticks around the rotary range and the ring: the knob's wobbly one, or a plain arc.
    void drawTicksAndRing (juce::Graphics& g, const Dial& dial, float a0, float a1, const juce::Path& ringPath, juce::Colour colour)
    {
        g.setColour (colour);
        for (int k = 0; k < tickCount; ++k)
        {
            // Dividing by one less than the count puts the first tick on a0 and the last on a1.
            const auto angle = a0 + static_cast<float> (k) * (a1 - a0) / static_cast<float> (tickCount - 1);
            g.drawLine ({ onCircle (dial.cx, dial.cy, dial.half - 4.0f, angle), onCircle (dial.cx, dial.cy, dial.half - 1.0f, angle) }, 1.0f);
        }
        if (! ringPath.isEmpty())
        {
            // The ring path is built in a square with its corner at 0, 0, so it is shifted by the
            // dial's top-left corner, not by its centre.
            g.strokePath (ringPath, inkStroke, juce::AffineTransform::translation (dial.cx - dial.half, dial.cy - dial.half));
        }
        else
        {
            juce::Path arc;
            arc.addCentredArc (dial.cx, dial.cy, dial.radius, dial.radius, 0.0f, a0, a1, true);
            g.strokePath (arc, inkStroke);
        }
    }

    void drawDialPointer (juce::Graphics& g, const Dial& dial, float angle, juce::Colour colour)
    {
        // The pointer needs a ring radius above 7.3, so a dial 29 pixels across has none and one
        // of 30 has.
        const auto length = dial.radius - pointerInset;
        if (length <= 2.0f)
            return;
        juce::Path pointer;
        pointer.startNewSubPath (dial.cx, dial.cy);
        pointer.lineTo (onCircle (dial.cx, dial.cy, length, angle));
        g.setColour (colour);
        g.strokePath (pointer, inkStroke);
    }

    // The amber glow of a pressed dial, fading out towards its edge.
    void drawPressGlow (juce::Graphics& g, const Dial& dial, float press)
    {
        const auto glow = colourOf (Role::amber);
        g.setGradientFill (
            juce::ColourGradient (glow.withAlpha (press * glowAlpha), dial.cx, dial.cy, glow.withAlpha (0.0f), dial.cx + dial.half, dial.cy, true));
        g.fillEllipse (dial.cx - dial.half, dial.cy - dial.half, 2.0f * dial.half, 2.0f * dial.half);
    }

    void drawValueArc (juce::Graphics& g, const Dial& dial, float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (dial.cx, dial.cy, dial.radius, dial.radius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, inkStroke);
    }
}

std::vector<float> smoothNoise (int count, int seed, bool wrap, float amplitude)
{
    // At least two values are made, which keeps the division by n - 1 valid. There is a random
    // control point for about every third value: n = 10 gives 3 intervals and 4 controls.
    const auto n = std::max (count, 2);
    const auto intervals = std::max (1, (n - 1) / 3);

    auto state = static_cast<std::uint64_t> (static_cast<std::int64_t> (seed));
    std::vector<float> controls (static_cast<size_t> (intervals) + 1);
    for (auto& c : controls)
    {
        // The 64-bit unsigned state wraps on overflow, so a seed gives the same sequence on each
        // call. The bits above the lowest 16 become a fraction from 0 to below 1, which is then
        // spread over -amplitude to amplitude.
        state = state * 0x5DEECE66Dull + 11u;
        const auto u = static_cast<double> (static_cast<std::uint32_t> (state >> 16)) * (1.0 / 4294967296.0);
        c = static_cast<float> ((std::min (u, 0.9999999) * 2.0 - 1.0) * amplitude);
    }
    // With equal end controls the noise closes without a jump when it is laid around a full
    // circle.
    if (wrap)
        controls.back() = controls.front();

    std::vector<float> out (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        const auto x = static_cast<double> (i) / (n - 1) * intervals;
        // For the last value x equals the number of intervals; the limit keeps k + 1 inside the
        // controls, and the weight of 1 then gives the last control exactly. With n = 10, i = 4
        // gives x = 1.33, k = 1 and a weight of 0.25 between controls 1 and 2.
        const auto k = std::min (intervals - 1, static_cast<int> (x));
        const auto w = std::cos ((x - k) * juce::MathConstants<double>::pi);
        const auto c0 = controls[static_cast<size_t> (k)];
        const auto c1 = controls[static_cast<size_t> (k) + 1];
        out[static_cast<size_t> (i)] = static_cast<float> (c0 + (c1 - c0) * (0.5 - 0.5 * w));
    }
    return out;
}

juce::Path makeKnobRingPath (float dialSize, int seed, float startAngle, float endAngle)
{
    juce::Path path;
    // An empty path is returned for a dial too small for a ring. The limit is the same one at
    // which the dial drawing gives up.
    const auto radius = dialSize / 2.0f - ringInset;
    if (radius <= minRingRadius)
        return path;

    // A dial of 60 has a radius of 22.7; over a sweep of 4.7 radians that makes 13 segments and
    // needs 14 offsets, one for each end point. Each offset moves its point at most 1 pixel in or
    // out.
    const auto segments = std::max (3, juce::roundToInt (std::abs (endAngle - startAngle) * radius * ringSegmentsPerPixel));
    const auto offsets = smoothNoise (segments + 1, seed, false, 1.0f);
    const auto centre = dialSize / 2.0f;

    for (int i = 0; i <= segments; ++i)
    {
        const auto angle = startAngle + static_cast<float> (i) / static_cast<float> (segments) * (endAngle - startAngle);
        const auto point = onCircle (centre, centre, radius + offsets[static_cast<size_t> (i)], angle);
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}

//==============================================================================
void KnobComponent::KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                       float sliderPos, float a0, float a1, juce::Slider&)
{
    const auto half = static_cast<float> (std::min (width, height)) * 0.5f;
    const Dial dial { static_cast<float> (x) + static_cast<float> (width) * 0.5f, static_cast<float> (y) + static_cast<float> (height) * 0.5f,
                      half, half - ringInset };
    if (dial.radius <= minRingRadius)
        return;

    // Below 0 the ramp hides the ticks, ring and value arc altogether; from 0 to 1 it fades them
    // in, and anything higher counts as 1.
    const auto ramp = owner.revealFactor();
    if (owner.inactive)
    {
        // At rest: the ticks, the ring and the pointer at the middle of the range, faint.
        if (ramp < 0.0f)
            return;
        // Fully revealed, the resting ring has an alpha of 33 * 0.32, about 11 of 255, and the
        // pointer about 45.
        const auto strength = std::min (1.0f, ramp) * inactiveStrength;
        if (strength <= visibleAlpha)
            return;
        drawTicksAndRing (g, dial, a0, a1, owner.ringPath, HousePalette::at (Role::ink, ringAlphaByte * strength));
        drawDialPointer (g, dial, a0 + (a1 - a0) * 0.5f, HousePalette::at (Role::ink, restPointerAlphaByte * strength));
        return;
    }

    // The glow comes first so that the ring and arc lie on top of it. Neither it nor the pointer
    // depends on the ramp, only on the press.
    const auto q = owner.press.value;
    if (q > pressShown)
        drawPressGlow (g, dial, q);

    const auto strength = std::min (1.0f, ramp);
    const auto valueAngle = a0 + sliderPos * (a1 - a0);
    if (ramp >= 0.0f && strength > visibleAlpha)
    {
        drawTicksAndRing (g, dial, a0, a1, owner.ringPath, HousePalette::at (Role::ink, ringAlphaByte * strength));

        // A bipolar arc starts at its origin and may run either way, so its length is tested
        // without sign. With a0 = -2, a1 = 2, origin 0.5 and position 0.25 it runs from 0 back to
        // -1. Otherwise the arc can only grow from a0.
        const auto from = owner.bipolar ? a0 + juce::jlimit (0.0f, 1.0f, owner.bipolarOrigin) * (a1 - a0) : a0;
        const auto drawArc = owner.bipolar ? std::abs (valueAngle - from) >= minArcAngle : valueAngle > a0 + minArcAngle;
        if (drawArc)
            drawValueArc (g, dial, from, valueAngle,
                          withAlphaScaled (colourOf (Role::arc).interpolatedWith (colourOf (Role::arcHover), owner.hover.value), strength));
    }

    // An active knob shows its pointer only while the press animation is above its threshold, so
    // it fades out after the release.
    if (q > pressShown)
        drawDialPointer (g, dial, valueAngle, HousePalette::at (Role::amber, q * 255.0f));
}

//==============================================================================
void KnobComponent::DialSlider::mouseDown (const juce::MouseEvent& e)
{
    // The decision is kept for the whole press, because the slider must not receive a drag or
    // release whose press it never saw. The modifier keys may also change before the button comes
    // up.
    ignoringPress = isPopupMenuPress (e.mods);
    if (! ignoringPress)
        juce::Slider::mouseDown (e);
}

void KnobComponent::DialSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! ignoringPress)
        juce::Slider::mouseDrag (e);
}

void KnobComponent::DialSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! ignoringPress)
        juce::Slider::mouseUp (e);
    ignoringPress = false;
}

// JUCE calls this before it tells the slider's listeners about the drag, so the history step opens
// ahead of the attachment's change gesture.
void KnobComponent::DialSlider::startedDragging()
{
    if (onDragStarting)
        onDragStarting();
}

//==============================================================================
KnobComponent::KnobComponent (juce::AudioProcessorValueTreeState& parameterState, const juce::String& id,
                              const juce::String& labelText_, const juce::String& tooltipText, AccentColour accent)
    : ParameterControl (static_cast<juce::Component&> (*this), parameterState), state (parameterState), paramID (id), label (labelText_), tooltip (tooltipText)
{
    // An unknown ID leaves the slider unattached; the rest of the class therefore tests the
    // parameter for null before using it.
    if (state.getParameter (paramID) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, paramID, slider);

    // The attachment turns on the slider's double-click and alt-click reset; both would replace
    // the user's value behind the value editor. "reset to default" stays in the menu.
    slider.setDoubleClickReturnValue (false, 0.0);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setLookAndFeel (&lookAndFeel);
    // The final true stops a drag at the ends of the range instead of letting it jump from one to
    // the other.
    slider.setRotaryParameters (startAngle, endAngle, true);
    slider.setMouseDragSensitivity (dragPixels);
    // With its own wheel handling off and no keyboard focus, the slider leaves wheel steps and
    // arrow keys to the knob.
    slider.setScrollWheelEnabled (false);
    slider.setWantsKeyboardFocus (false);
    setWantsKeyboardFocus (true);
    slider.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    if (accent != noAccent)
        slider.getProperties().set ("amber", true);

    addAndMakeVisible (slider);
    // The knob now gets the slider's mouse events as well as its own, so its handlers look at
    // eventComponent where the difference matters.
    slider.addMouseListener (this, false);
    // Each drag is a step of its own in the history.
    slider.onDragStarting = [this] { beginHistoryStep(); };

    parameter = state.getParameter (paramID);
    // Kept in plain units, not 0 to 1, because the reset hands it to setValueAsGesture.
    if (parameter != nullptr)
        defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());

    if (tooltip.isNotEmpty())
        slider.setTooltip (tooltip);

    labelFont = houseFont (11.0f).withExtraKerningFactor (houseLetterSpacing);
    valueFont = houseFont (10.0f);
    // The same label and ID give the same ring each time. The seed must be set before the first
    // layout, which builds the ring from it.
    seed = textSeed (label + paramID);

    hover.onChange = [this] { repaint(); };
    press.onChange = [this] { repaint(); };

    slider.addListener (this);
    // Needs the parameter to be set, since that decides how the value is formatted. Starting from
    // the current text avoids a repaint for a first notification that changes nothing visible.
    lastValueText = formatValue();
}

KnobComponent::~KnobComponent()
{
    // A knob removed in the middle of a drag must not leave the host with an open gesture.
    if (sliderGestureOpen && parameter != nullptr)
        parameter->endChangeGesture();

    // JUCE requires a look-and-feel to be detached from its components before it is destroyed, and
    // the slider must not call back into a knob that is being taken apart.
    slider.removeListener (this);
    slider.removeMouseListener (this);
    slider.setLookAndFeel (nullptr);
    dropValueEditor();
}

// The slider and the knob share this test, so a press that opens the menu does not also start a
// drag. Control with the left button counts on every platform.
bool KnobComponent::isPopupMenuPress (const juce::ModifierKeys& mods)
{
    return mods.isRightButtonDown() || mods.isCtrlDown();
}

float KnobComponent::revealFactor() const
{
    return revealRampOfOrder();
}

juce::String KnobComponent::formatValue() const
{
    // Reads the slider, not the parameter, so the text matches the position being drawn. Without a
    // parameter it is the plain number with two decimals.
    const auto v = slider.getValue();
    if (parameter == nullptr)
        return juce::String (v, 2);
    return parameterDisplayText (*parameter, juce::jlimit (0.0f, 1.0f, parameter->getNormalisableRange().convertTo0to1 (static_cast<float> (v))));
}

juce::String KnobComponent::labelText() const
{
    auto text = label.toLowerCase();
    if (midiLearn != nullptr)
        if (const auto cc = midiLearn->getMappedController (paramID); cc >= 0)
            text << " [cc" << cc << "]";
    return text;
}

void KnobComponent::sendReadout()
{
    report (label.toLowerCase(), formatValue(), dragging || nudging);
}

void KnobComponent::clearReadout()
{
    reportLeft (label.toLowerCase());
}

void KnobComponent::setInactive (bool shouldBeInactive)
{
    if (shouldBeInactive == inactive)
        return;

    inactive = shouldBeInactive;
    // The second argument covers child components, so the dial stops taking clicks together with
    // the knob.
    setInterceptsMouseClicks (! inactive, ! inactive);
    setWantsKeyboardFocus (! inactive);
    if (inactive)
    {
        commitValueEditor (false);
        // True includes the children, so focus held by a component inside the knob is given up
        // too.
        if (hasKeyboardFocus (true))
            giveAwayKeyboardFocus();
    }
    repaint();
}

//==============================================================================
void KnobComponent::setValueAsGesture (double plainValue)
{
    // Takes a plain value, not a normalised one. The history step and the gesture must both be
    // open before the slider changes, so that the change falls inside them.
    if (parameter != nullptr)
    {
        beginHistoryStep();
        parameter->beginChangeGesture();
    }

    nudging = true;
    // The notification has to be synchronous: a later one would arrive after nudging is cleared
    // and the gesture has ended, and would lose its readout when the pointer is elsewhere.
    slider.setValue (plainValue, juce::sendNotificationSync);
    nudging = false;

    if (parameter != nullptr)
        parameter->endChangeGesture();
}

// The parameter must not be null; the wheel and key handlers check that before they come here. The
// delta is a fraction of the normalised range.
void KnobComponent::nudge (float normalisedDelta)
{
    setValueAsGesture (steppedPlainValue (*parameter, static_cast<float> (slider.getValue()), normalisedDelta));
}

void KnobComponent::sliderValueChanged (juce::Slider*)
{
    const auto text = formatValue();
    // Changes too small to alter the text, common under automation, cost no repaint of the value
    // row.
    if (text != lastValueText)
    {
        lastValueText = text;
        repaint (valueArea.getIntersection (getLocalBounds()));
    }
    // Changes from the host reach the readout only while the pointer is over the dial, so
    // automated knobs do not overwrite what the user is looking at.
    if (readoutSink && (dragging || nudging || slider.isMouseOverOrDragging()))
        sendReadout();
}

//==============================================================================
void KnobComponent::mouseEnter (const juce::MouseEvent&)
{
    hover.animateTo (1.0f);
    sendReadout();
}

void KnobComponent::mouseExit (const juce::MouseEvent&)
{
    // A drag often leaves the knob's bounds. Hover and readout stay on until the release, where
    // mouseUp clears them if the pointer is outside.
    if (dragging)
        return;
    hover.animateTo (0.0f);
    clearReadout();
}

void KnobComponent::mouseDown (const juce::MouseEvent& e)
{
    if (isPopupMenuPress (e.mods))
    {
        showContextMenu();
        return;
    }

    // The menu opens from anywhere on the knob, but a drag only starts on the dial, not on the
    // text rows, and not while a value is being typed.
    if (! e.mods.isLeftButtonDown() || e.eventComponent != &slider || valueEditor != nullptr)
        return;

    dragging = true;
    // The sensitivity is the number of pixels for the full range. Shift is read once here, so
    // pressing or releasing it later does not affect the current drag.
    slider.setMouseDragSensitivity (e.mods.isShiftDown() ? fineDragPixels : dragPixels);
    hover.animateTo (1.0f);
    press.animateTo (1.0f);
    sendReadout();
    repaint();
}

void KnobComponent::mouseUp (const juce::MouseEvent&)
{
    // Releases that belong to a menu press or to a click on the text rows have nothing to undo.
    if (! dragging)
        return;

    dragging = false;
    press.animateTo (0.0f);
    if (! slider.isMouseOverOrDragging())
    {
        hover.animateTo (0.0f);
        clearReadout();
    }
    repaint();
}

void KnobComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isPopupMenuPress (e.mods) || valueEditor != nullptr)
        return;
    openValueEditor();
}

void KnobComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The slider hands its wheel events up to the knob and also reports them to the knob as its
    // mouse listener: only the first of the two is taken.
    if (e.eventComponent != this || parameter == nullptr || valueEditor != nullptr)
        return;
    // Wheel and arrow keys use the same two step sizes and both end in nudge, so each step is a
    // complete gesture of its own.
    stepByWheel (e.mods, wheel, nudgeStep, fineNudgeStep, [this] (float step) { nudge (step); });
}

bool KnobComponent::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets JUCE offer the key to the parent component.
    if (parameter == nullptr || valueEditor != nullptr || inactive)
        return false;

    return stepByArrowKey (key, nudgeStep, fineNudgeStep, [this] (float step) { nudge (step); });
}

void KnobComponent::focusGained (FocusChangeType)
{
    // The focus underline is drawn in paint and needs a repaint when focus comes or goes.
    repaint();
}

void KnobComponent::focusLost (FocusChangeType)
{
    repaint();
}

//==============================================================================
juce::PopupMenu KnobComponent::makeContextMenu() const
{
    juce::PopupMenu menu;
    if (midiLearn != nullptr)
    {
        // While this parameter is learning, the menu offers only cancelling and the reset. The
        // item numbers must match those in handleMenuResult.
        if (midiLearn->isLearning (paramID))
        {
            menu.addItem (1, "cancel learn");
        }
        else
        {
            menu.addItem (2, "learn midi cc");
            if (const auto cc = midiLearn->getMappedController (paramID); cc >= 0)
                menu.addItem (3, "unmap cc " + juce::String (cc));
        }
    }
    menu.addItem (4, "reset to default");
    return menu;
}

void KnobComponent::showContextMenu()
{
    // The menu returns at once and answers later, when the knob may already be gone; the safe
    // pointer is then null and the result is dropped.
    makeContextMenu().showMenuAsync (menuOptionsFor (*this), [safe = juce::Component::SafePointer<KnobComponent> (this)] (int result) {
        if (safe != nullptr)
            safe->handleMenuResult (result);
    });
}

void KnobComponent::handleMenuResult (int result)
{
    // Dismissing the menu gives 0, which matches no item and leads only to the repaint.
    if (result == 4)
        setValueAsGesture (defaultValue);

    if (midiLearn != nullptr)
    {
        if (result == 3)
            midiLearn->clearMapping (paramID);
        else if (result == 2)
            midiLearn->startLearning (paramID);
        else if (result == 1)
            midiLearn->cancelLearning();
    }
    // The label carries the mapped controller number, so it may have to be redrawn after a mapping
    // is removed.
    repaint();
}

//==============================================================================
juce::String KnobComponent::valueEditorText() const
{
    // clang-format off
    return parameter != nullptr
        ? parameterEditText (*parameter, parameter->getNormalisableRange().convertTo0to1 (static_cast<float> (slider.getValue())))
        : formatValue().upToFirstOccurrenceOf (" ", false, false);
    // clang-format on
}

void KnobComponent::applyTypedText (const juce::String& text)
{
    // Typed text becomes one gesture and one history step. Without a parameter, text that is not a
    // number counts as 0.
    setValueAsGesture (parameter != nullptr ? parseParameterText (*parameter, text) : text.getDoubleValue());
}

void KnobComponent::valueEditorChanged (bool)
{
    // Paint leaves out the value text while the editor is open, so the row must be redrawn when
    // that changes.
    repaint (valueArea.getIntersection (getLocalBounds()));
}

//==============================================================================
void KnobComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The dial is the largest square above the text rows. With 60 pixels left above them, a knob
    // 80 wide gets a dial of 60 at x = 10, y = 0, and one 40 wide a dial of 40 at x = 0, y = 10.
    // With no height left it is 0.
    const auto dial = std::max (0, std::min (w, h - textRowsHeight));
    slider.setBounds ((w - dial) / 2, std::max (0, (h - textRowsHeight - dial) / 2), dial, dial);

    // The value row starts 22 below the dial: the gap of 4 plus the label's 18.
    labelArea = { 0, slider.getBottom() + 4, w, 18 };
    valueArea = { 0, slider.getBottom() + 22, w, 14 };
    ringPath = makeKnobRingPath (static_cast<float> (dial), seed, startAngle, endAngle);

    if (valueEditor != nullptr)
    {
        // The editor is centred on the value row but may be larger: on a knob 30 wide it starts at
        // x = -9, and its height of 18 reaches 2 beyond the row above and below.
        const auto ew = std::max (valueArea.getWidth(), editorMinWidth);
        valueEditor->setBounds (valueArea.getX() + (valueArea.getWidth() - ew) / 2,
                                valueArea.getY() + (valueArea.getHeight() - editorHeight) / 2, ew, editorHeight);
    }
}

void KnobComponent::paint (juce::Graphics& g)
{
    const auto ramp = revealFactor();
    // Label and value have separate reveal alphas, so one can be visible without the other.
    const auto labelAlpha = juce::jlimit (0.0f, 1.0f, ramp);
    const auto valueAlpha = revealAlpha (valueTextRevealOrder);
    const auto labelVisible = ramp >= 0.0f && labelAlpha > visibleAlpha;

    if (labelVisible)
    {
        g.setFont (labelFont);
        g.setColour (inactive ? HousePalette::at (Role::ink, inactiveLabelAlpha * labelAlpha * 255.0f)
                              : withAlphaScaled (colourOf (Role::label).interpolatedWith (colourOf (Role::labelHover), hover.value),
                                                 labelAlpha));
        const auto text = labelText();
        g.drawText (text, labelArea, juce::Justification::centredTop, false);

        // False means the knob itself must hold the focus; the underline does not appear for focus
        // inside a child.
        if (hasKeyboardFocus (false))
        {
            // The underline is 4 wider than the rounded-up text but no wider than the row: text of
            // 33.2 gives 38.
            const auto uw = std::min (static_cast<int> (std::ceil (labelFont.getStringWidthFloat (text))) + 4, labelArea.getWidth());
            const auto x = static_cast<float> (labelArea.getX() + labelArea.getWidth() / 2 - uw / 2);
            const auto y = static_cast<float> (labelArea.getBottom() - 1);
            // When no sprite is drawn, the line is inked instead. Its seed comes from the
            // parameter ID, so repaints repeat the same stroke and can reuse its cached rendering.
            if (! drawSprite (g, underlineSprite, colourOf (Role::underline), 0, x, static_cast<float> (uw), y))
            {
                g.setColour (colourOf (Role::underline));
                drawInkStroke (g, textSeed (paramID), underlineStyle, { x, y }, { x + static_cast<float> (uw), y });
            }
        }
    }

    if (valueEditor == nullptr && valueAlpha > visibleAlpha)
    {
        g.setFont (valueFont);
        if (inactive)
        {
            // An inactive knob shows a dash in place of its value, although the slider still holds
            // one.
            g.setColour (HousePalette::at (Role::ink, inactiveValueAlpha * valueAlpha * 255.0f));
            g.drawText ("-", valueArea, juce::Justification::centredTop, false);
        }
        else
        {
            // A drag switches to the active colour at once. After it the press value fades the
            // colour back; that blend comes last, so a full press overrides hover.
            const auto colour = dragging ? colourOf (Role::active)
                                         : colourOf (Role::value)
                                               .interpolatedWith (colourOf (Role::valueHover), hover.value)
                                               .interpolatedWith (colourOf (Role::active), press.value);
            drawValueWithUnit (g, valueFont, formatValue(), valueArea, withAlphaScaled (colour, valueAlpha),
                               juce::Justification::centredTop);
        }
    }
}
