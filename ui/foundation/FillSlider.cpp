/*
 * Turns presses, drags, wheel steps, arrow keys and typed text into changes of one parameter, and
 * paints the bar from cached copies of the parameters' state. Edits go out through the
 * attachments; their callbacks write value, isOn and mode and ask for a repaint, so painting reads
 * those members and never waits on an edit. A drag opens its gesture in mouseDown, feeds it
 * through jumpTo, and is closed by mouseUp, a double-click or the destructor. The areas set in
 * resized() serve both hit testing and painting, so a press lands on what is drawn.
 */
#include "FillSlider.h"

#include "AlphaMask.h"
#include "HouseFonts.h"
#include "InkDrawing.h"
#include "SpriteCache.h"
#include "TollvaneLookAndFeel.h"
#include "ValueLabelLookAndFeel.h"
#include "ValueTexts.h"

namespace
{
    // Joined with the parameter ID to name a property of the state tree, so each slider keeps its
    // own level from before a mute.
    const juce::String preMutePrefix ("premute_");
    constexpr float labelX = 22.0f;
    constexpr int valueMargin = 8;
    // Three dots of width 4 at spacing 8 end at 2 * 8 + 4 = 20.
    constexpr int modeWidth = 20;
    constexpr float modeDotSpacing = 8.0f;
    constexpr float dotSize = 6.0f;
    constexpr float dotX = 8.0f;
    constexpr float washMin = 0.05f;
    constexpr float washMax = 0.15f;
    constexpr float washDragFactor = 1.5f;
    constexpr float splitWashAlpha = 0.3f;
    // The byte alphas run from 0 to 255 and are multiplied by the reveal alpha where they are
    // used.
    constexpr int faintAlphaByte = 33;
    constexpr int dotOutlineAlphaByte = 71;
    constexpr int coveredDotAlphaByte = 115;
    constexpr float boxFallbackInsetX = 15.0f;
    constexpr float boxFallbackInsetY = 10.0f;
    constexpr float contentGrowth = 3.0f;
    constexpr float minFillSpan = 0.0001f;
    constexpr float visibleAlpha = 0.002f; // the least alpha worth drawing
    constexpr SpriteId edgeSprite = 10;
    constexpr SpriteId edgeDragSprite = 11;
    constexpr SpriteId underlineSprite = 4;
    constexpr InkStrokeStyle underlineStyle { 1.2f, 1.0f, false, true, 1.0f, false };

    using HousePalette::colourOf;
    using HousePalette::Role;

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        // Rounded up, so that a whole-pixel area of this width is not narrower than the text.
        return static_cast<int> (std::ceil (font.getStringWidthFloat (text)));
    }

    // The sheet mapped onto a slider of w × h: scaled from the design size, its ink centred.
    juce::AffineTransform boxTransform (const SpriteEntry& sheet, float w, float h)
    {
        // The ink's centre goes to the origin first, so the scaling pivots on it. A slider of 216
        // × 36 gives a scale of 0.5 both ways, with the ink centred at (108, 18).
        const auto centre = sheet.bounds.toFloat().getCentre();
        return juce::AffineTransform::translation (-centre.x, -centre.y)
            .scaled (w / FillSlider::boxDesignWidth, h / FillSlider::boxDesignHeight)
            .translated (w / 2.0f, h / 2.0f);
    }

    // The box's stand-ins when its artwork is missing: a solid outline (lit) or a dashed one
    // (unlit), both on the pixel centres along the slider's edges.
    juce::Path solidOutline (float w, float h)
    {
        juce::Path outline;
        outline.addRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f);
        return outline;
    }

    juce::Path dashedOutline (float w, float h)
    {
        juce::Path outline;
        outline.startNewSubPath (0.5f, h - 0.5f);
        outline.lineTo (0.5f, 0.5f);
        outline.lineTo (w - 0.5f, 0.5f);
        outline.lineTo (w - 0.5f, h - 0.5f);
        outline.closeSubPath();
        juce::Path dashed;
        const float dashes[] = { 3.0f, 3.0f };
        // The result is the outline of the dashes themselves, so paintBox fills this path, while
        // it strokes the solid one.
        juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, outline, dashes, 2);
        return dashed;
    }
}

// A parameter ID that is empty or unknown leaves its pointer and attachment null, which the
// handlers test before use. Each pointer is set before its attachment's initial update.
FillSlider::FillSlider (juce::AudioProcessorValueTreeState& parameterState, const juce::String& id, const juce::String& labelText,
                        const juce::String& onParamID, const juce::String& modeParamID)
    : ParameterControl (static_cast<juce::Component&> (*this), parameterState), state (parameterState), paramID (id), label (labelText.toLowerCase())
{
    hover.onChange = [this] { repaint(); };
    setWantsKeyboardFocus (true);

    if (auto* p = state.getParameter (paramID))
    {
        parameter = p;
        attachment = std::make_unique<juce::ParameterAttachment> (
            *p, [this] (float x) { mainChanged (x); }, state.undoManager);
        const auto normalisedDefault = p->getDefaultValue();
        // The level an unmuting press falls back on when none was stored. A default of 0 would
        // leave the slider muted, so the middle stands in for it.
        restoreValue = normalisedDefault > 0.0f ? normalisedDefault : 0.5f;
        // This can call mainChanged at once, which uses parameter without a null check, so
        // parameter has to be set by now.
        attachment->sendInitialUpdate();
    }

    if (onParamID.isNotEmpty())
        if (auto* p = state.getParameter (onParamID))
        {
            onParameter = p;
            onAttachment = std::make_unique<juce::ParameterAttachment> (
                *p, [this] (float x) {
                    if (const auto on = x >= 0.5f; on != isOn)
                    {
                        isOn = on;
                        repaint();
                    }
                },
                state.undoManager);
            onAttachment->sendInitialUpdate();
        }

    if (modeParamID.isNotEmpty())
        if (auto* p = state.getParameter (modeParamID))
        {
            modeParameter = p;
            modeAttachment = std::make_unique<juce::ParameterAttachment> (
                *p, [this] (float x) {
                    // Rounded and clamped, so mode stays an index of one of the three dots: 1.6
                    // gives 2, and so does 7.
                    if (const auto m = juce::jlimit (0, 2, juce::roundToInt (x)); m != mode)
                    {
                        mode = m;
                        repaint();
                    }
                },
                state.undoManager);
            modeAttachment->sendInitialUpdate();
        }

    labelFont = houseFont (11.0f).withExtraKerningFactor (houseLetterSpacing);
    valueFont = houseFont (10.0f);
    // Measured once from "100" and the texts at both ends of the range, so the value's column
    // keeps its place while the value changes.
    valueTextWidth = textWidth (valueFont, "100");
    if (parameter != nullptr)
        valueTextWidth = std::max ({ valueTextWidth, textWidth (valueFont, parameterDisplayText (*parameter, 0.0f)),
                                     textWidth (valueFont, parameterDisplayText (*parameter, 1.0f)) });

    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

FillSlider::~FillSlider()
{
    // Done here because the attachments are members, and members are destroyed before the
    // ParameterControl base; a gesture left open until then would have no attachment to end it.
    endDragGesture();
    dropValueEditor();
}

void FillSlider::mainChanged (float plainValue)
{
    // The attachment delivers plain units, while everything drawn or dragged here works in 0 to 1.
    const auto n = parameter->convertTo0to1 (plainValue);
    if (floatsApproximatelyEqual (n, value))
        return;
    value = n;
    repaint();
    // A change from elsewhere, such as automation, reaches the readout only while this slider is
    // in use or under the pointer, so it does not push out another control's text.
    if (dragging || isMouseOver())
        sendReadout();
}

void FillSlider::storePreMuteValue (float normalisedLevel)
{
    // The null undo manager keeps this note out of the undo history; the mute itself is the step
    // to undo.
    state.state.setProperty (preMutePrefix + paramID, static_cast<double> (normalisedLevel), nullptr);
}

float FillSlider::recallPreMuteValue (float fallback) const
{
    // A void property means no level was ever stored, which is different from a stored 0.
    const auto stored = state.state.getProperty (preMutePrefix + paramID);
    return stored.isVoid() ? fallback : static_cast<float> (stored);
}

bool FillSlider::isLit() const
{
    // The order decides: always on wins, then the companion parameter, then the level. At level 0
    // a slider whose companion is on stays lit, while one that mutes by its dot does not.
    if (alwaysOn)
        return true;
    if (onParameter != nullptr)
        return isOn;
    if (showsDot)
        return value > 0.0f;
    return true;
}

juce::String FillSlider::valueText() const
{
    return parameter != nullptr ? parameterDisplayText (*parameter, value) : juce::String (juce::roundToInt (value * 100.0f));
}

void FillSlider::sendReadout()
{
    report (label, valueText(), dragging);
}

void FillSlider::clearReadout()
{
    reportLeft (label);
}

//==============================================================================
void FillSlider::resized()
{
    const auto w = getWidth();
    const auto h = static_cast<float> (getHeight());

    // An always-on slider keeps the dot's place, which ignores presses, but draws no dot.
    if (onParameter != nullptr || showsDot || alwaysOn)
    {
        dotArea = alwaysOn ? juce::Rectangle<float>() : juce::Rectangle<float> (dotX, h * 0.5f - dotSize / 2.0f, dotSize, dotSize);
        // The whole strip left of the label takes the press, at full height, since the dot itself
        // is only 6 wide.
        dotHitArea = { 0.0f, 0.0f, labelX, h };
    }
    else
    {
        dotArea = {};
        dotHitArea = {};
    }

    // The areas are laid out from the right edge. With a width of 200 and a text width of 30, the
    // value starts at 200 - 30 - 8 = 162 and the mode dots at 162 - 8 - 20 = 134. The row style
    // gets an empty mode area, which contains no point, so no press there can cycle the mode.
    valueArea = { w - valueTextWidth - valueMargin, 0, valueTextWidth, getHeight() };
    modeArea = modeParameter != nullptr && ! rowStyle
                   ? juce::Rectangle<float> (static_cast<float> (valueArea.getX() - valueMargin - modeWidth), 0.0f, static_cast<float> (modeWidth), h)
                   : juce::Rectangle<float>();

    // Wider than the value by one margin on each side: in the same example it spans 154 to 200,
    // the slider's right edge.
    if (valueEditor != nullptr)
        valueEditor->setBounds (valueArea.getX() - valueMargin, 0, valueTextWidth + 2 * valueMargin, getHeight());
}

//==============================================================================
void FillSlider::mouseMove (const juce::MouseEvent& e)
{
    // The hand shows where mouseDown switches something. An always-on slider ignores presses in
    // the dot's strip, so it is left out.
    const auto overSwitch = (! alwaysOn && dotHitArea.contains (e.position)) || modeArea.contains (e.position);
    setMouseCursor (overSwitch ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::LeftRightResizeCursor);
}

void FillSlider::mouseEnter (const juce::MouseEvent&)
{
    sendReadout();
    hover.animateTo (1.0f);
}

void FillSlider::mouseExit (const juce::MouseEvent&)
{
    // The pointer may leave the bar during a drag. The readout and the hover colours stay until
    // mouseUp, which clears them if the release is outside.
    if (dragging)
        return;
    clearReadout();
    hover.animateTo (0.0f);
}

void FillSlider::mouseDown (const juce::MouseEvent& e)
{
    if (valueEditor != nullptr)
        return;

    const auto p = e.position;
    // Tested before the drag code, so a press in the strip never moves the level to the pointer.
    if (dotHitArea.contains (p))
    {
        if (alwaysOn)
            return;
        if (onAttachment != nullptr)
        {
            setAsCompleteGesture (*onAttachment, isOn ? 0.0f : 1.0f);
        }
        else if (attachment != nullptr)
        {
            if (value > 0.0f)
            {
                // Stored before the parameter changes, because the change comes back through
                // mainChanged and sets value to 0. Muting at 0.7 stores 0.7, and the next press
                // reads it back.
                storePreMuteValue (value);
                setAsCompleteGesture (*attachment, parameter->convertFrom0to1 (0.0f));
            }
            else
            {
                setAsCompleteGesture (*attachment, parameter->convertFrom0to1 (recallPreMuteValue (restoreValue)));
            }
        }
        return;
    }

    if (modeAttachment != nullptr && modeArea.contains (p))
    {
        // Cycles 0, 1, 2 and back to 0.
        setAsCompleteGesture (*modeAttachment, static_cast<float> ((mode + 1) % 3));
        return;
    }

    if (attachment == nullptr)
        return;

    // Kept from the first press only. By the second press of a double-click the level has already
    // jumped to the pointer, and mouseDoubleClick needs the one from before.
    if (e.getNumberOfClicks() == 1)
        firstClickValue = value;
    // The anchor takes the level and position from before the jump below, so a fine drag moves on
    // from the current level.
    anchorDrag (e.mods.isShiftDown(), value, p.x);
    beginDragGesture (*attachment);
    repaint();

    // An ordinary press sets the level under the pointer: at x = 100 on a width of 400 it becomes
    // 0.25. The width test guards the division.
    if (! fineDrag && getWidth() > 0)
        jumpTo (juce::jlimit (0.0f, 1.0f, p.x / static_cast<float> (getWidth())));
}

void FillSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto x = e.position.x;
    if (! followDragShift (e.mods.isShiftDown(), value, x))
        return;

    if (parameter == nullptr || attachment == nullptr || getWidth() <= 0)
        return;

    // The pointer can be outside the slider during a drag, so the result is clamped: x = -20 gives
    // 0.
    const auto n = fineDrag ? fineDragValue (x) : x / static_cast<float> (getWidth());
    jumpTo (juce::jlimit (0.0f, 1.0f, n));
}

void FillSlider::jumpTo (float normalised)
{
    // Going to plain units and back snaps to the parameter's own steps: with a range of 0 to 10 in
    // steps of 1, 0.34 becomes 3 and then 0.3. Moves within one step then send nothing. The caller
    // must have a gesture open and both parameter and attachment set.
    const auto snapped = parameter->convertTo0to1 (parameter->convertFrom0to1 (normalised));
    if (! floatsApproximatelyEqual (snapped, parameter->getValue()))
        attachment->setValueAsPartOfGesture (parameter->convertFrom0to1 (snapped));
}

void FillSlider::mouseUp (const juce::MouseEvent& e)
{
    // Also reached after a press on a dot or in the mode area, which opened no drag gesture.
    endDragGesture();
    repaint();

    if (! getLocalBounds().contains (e.getPosition()))
    {
        clearReadout();
        hover.animateTo (0.0f);
    }
}

void FillSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Two quick presses here are two switches, not a request to type.
    if (dotHitArea.contains (e.position) || modeArea.contains (e.position))
        return;

    // Any gesture still open ends before the complete one below starts, so the two do not nest.
    endDragGesture();

    if (firstClickValue >= 0.0f && attachment != nullptr && parameter != nullptr)
    {
        // Undoes the jump of the first press: a double-click at 0.8 on a slider at 0.3 puts 0.3
        // back. This comes before the editor opens, since valueEditorText reads value.
        setAsCompleteGesture (*attachment, parameter->convertFrom0to1 (firstClickValue));
        // A negative value marks that there is nothing to put back.
        firstClickValue = -1.0f;
    }

    if (valueEditor == nullptr)
        openValueEditor();
}

void FillSlider::nudge (float normalisedDelta)
{
    // Each nudge is a gesture of its own. There are no null checks here; both callers make them
    // first.
    setAsCompleteGesture (*attachment, steppedPlainValue (*parameter, parameter->convertFrom0to1 (value), normalisedDelta));
}

bool FillSlider::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets the key travel on to the parent. During a drag a nudge would start a
    // second gesture inside the open one.
    if (attachment == nullptr || parameter == nullptr || valueEditor != nullptr || dragging)
        return false;

    return stepByArrowKey (key, nudgeStep, fineNudgeStep, [this] (float step) { nudge (step); });
}

void FillSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The event is not passed on in any case, so the wheel over a slider does not scroll a parent.
    if (attachment == nullptr || parameter == nullptr || valueEditor != nullptr || dragging)
        return;
    stepByWheel (e.mods, wheel, nudgeStep, fineNudgeStep, [this] (float step) { nudge (step); });
}

void FillSlider::focusGained (FocusChangeType)
{
    // The face draws its underline from the focus state, so gaining or losing focus needs a new
    // paint.
    repaint();
}

void FillSlider::focusLost (FocusChangeType)
{
    repaint();
}

//==============================================================================
juce::String FillSlider::valueEditorText() const
{
    return parameter != nullptr ? parameterEditText (*parameter, value) : juce::String (juce::roundToInt (value * 100.0f));
}

void FillSlider::applyTypedText (const juce::String& text)
{
    // The parsed number is handed on as a plain value, without conversion from 0 to 1.
    if (attachment != nullptr && parameter != nullptr)
        setAsCompleteGesture (*attachment, parseParameterText (*parameter, text));
}

//==============================================================================
juce::Rectangle<float> FillSlider::contentArea() const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // Inset by half a pixel to match the outline drawn without artwork, and kept from going
    // negative on a tiny slider.
    const juce::Rectangle<float> fallback (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));

    const auto& sheet = getSprite (isLit() ? SpriteIds::box : SpriteIds::boxOff);
    if (! sheet.image.isValid())
        return fallback;

    auto box = sheet.contentBox.toFloat();
    // A sheet without a measured content box falls back on its bounds with fixed insets, in the
    // sheet's own units.
    if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
    {
        const auto b = sheet.bounds.toFloat();
        box = { b.getX() + boxFallbackInsetX, b.getY() + boxFallbackInsetY, std::max (b.getWidth() - 2.0f * boxFallbackInsetX, 0.0f),
                std::max (b.getHeight() - 2.0f * boxFallbackInsetY, 0.0f) };
    }

    const auto centre = sheet.bounds.toFloat().getCentre();
    const auto sx = w / boxDesignWidth;
    const auto sy = h / boxDesignHeight;
    // The same mapping as boxTransform, so the wash lines up with the drawn box. At 216 wide the
    // scale is 0.5, and a box starting 200 left of the sheet's centre starts at 108 + (-200 - 3) *
    // 0.5 = 6.5.
    const juce::Rectangle<float> area (w / 2.0f + (box.getX() - contentGrowth - centre.x) * sx,
                                       h / 2.0f + (box.getY() - contentGrowth - centre.y) * sy,
                                       (box.getWidth() + 2.0f * contentGrowth) * sx, (box.getHeight() + 2.0f * contentGrowth) * sy);
    return area.getWidth() <= 0.0f || area.getHeight() <= 0.0f ? fallback : area;
}

void FillSlider::paint (juce::Graphics& g)
{
    if (rowStyle)
        paintRow (g);
    else
        paintFace (g);
}

void FillSlider::paintRow (juce::Graphics& g)
{
    const auto lit = isLit();
    const auto h = getHeight();

    g.setFont (labelFont);
    g.setColour (lit ? colourOf (Role::label).interpolatedWith (colourOf (Role::labelHover), hover.value)
                     : colourOf (Role::labelUnlit));
    g.drawText (label, juce::Rectangle<float> (labelX, 0.0f, std::max (static_cast<float> (getWidth()) - labelX, 0.0f), static_cast<float> (h)),
                juce::Justification::centredLeft, false);

    // The open editor takes the value's place, so nothing is drawn beneath it.
    if (valueEditor == nullptr)
    {
        if (lit)
        {
            const auto colour = dragging ? colourOf (Role::active)
                                         : colourOf (Role::value).interpolatedWith (colourOf (Role::valueHover), hover.value);
            drawValueWithUnit (g, valueFont, valueText(), valueArea, colour, juce::Justification::centredRight);
        }
        else
        {
            g.setFont (valueFont);
            g.setColour (colourOf (Role::dash));
            g.drawText ("-", valueArea, juce::Justification::centredRight, false);
        }
    }

    // Empty on an always-on slider, which therefore shows no dot.
    if (! dotArea.isEmpty())
    {
        if (lit)
        {
            g.setColour (colourOf (dragging ? Role::active : Role::dot));
            g.fillEllipse (dotArea);
        }
        else
        {
            g.setColour (colourOf (Role::value));
            g.drawEllipse (dotArea, 1.0f);
        }
    }
}

juce::Rectangle<float> FillSlider::fillArea (juce::Rectangle<float> area) const
{
    // With the centre at 0.5 and the value at 0.3 the span is 0.3 to 0.5; in an area starting at
    // 10 and 200 wide, that is 40 wide from x = 70. A span too small to see gives an empty
    // rectangle, which the paint steps read as no fill.
    const auto lo = bipolar ? std::min (value, bipolarCentre) : 0.0f;
    const auto hi = bipolar ? std::max (value, bipolarCentre) : value;
    return hi - lo > minFillSpan ? juce::Rectangle<float> (area.getX() + lo * area.getWidth(), area.getY(), (hi - lo) * area.getWidth(), area.getHeight())
                                 : juce::Rectangle<float>();
}

void FillSlider::paintWash (juce::Graphics& g, juce::Rectangle<float> fill, float mainAlpha) const
{
    // Distance from the centre, relative to the longer side, so it reaches 1 at the farther end
    // and the divisor is at least 0.5. A value of 0.3 around 0.5 gives 0.4, an alpha of 0.09, and
    // 0.135 while dragging.
    const auto strength = bipolar ? std::min (1.0f, std::abs (value - bipolarCentre) / std::max (1.0f - bipolarCentre, bipolarCentre)) : value;
    auto alpha = washMin + (washMax - washMin) * strength;
    if (dragging)
        alpha *= washDragFactor;
    g.setColour (HousePalette::at (Role::ink, std::min (1.0f, alpha) * mainAlpha * 255.0f));
    g.fillRect (fill);
}

void FillSlider::paintCentreTick (juce::Graphics& g, juce::Rectangle<float> area, float mainAlpha) const
{
    g.setColour (HousePalette::at (Role::ink, faintAlphaByte * mainAlpha));
    g.fillRect (area.getX() + bipolarCentre * area.getWidth() - 0.5f, static_cast<float> (getHeight()) / 2.0f - 4.0f, 1.0f, 8.0f);
}

void FillSlider::paintEdgeMarker (juce::Graphics& g, juce::Rectangle<float> area, float mainAlpha) const
{
    const auto& edge = getSprite (dragging ? edgeDragSprite : edgeSprite);
    if (! edge.image.isValid() || edge.bounds.getHeight() <= 0)
        return;
    const auto centre = edge.bounds.toFloat().getCentre();
    g.setColour (HousePalette::at (dragging ? Role::amber : Role::ink, mainAlpha * 255.0f));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    drawAlphaMask (g, edge.image,
                   juce::AffineTransform::translation (-centre.x, -centre.y)
                       .scaled (0.5f, area.getHeight() / static_cast<float> (edge.bounds.getHeight()))
                       .translated (area.getX() + value * area.getWidth(), area.getY() + area.getHeight() / 2.0f));
}

void FillSlider::paintBox (juce::Graphics& g, bool lit, float mainAlpha) const
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto& box = getSprite (lit ? SpriteIds::box : SpriteIds::boxOff);
    if (box.image.isValid())
    {
        g.setColour (HousePalette::at (Role::light, mainAlpha * 255.0f));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        drawAlphaMask (g, box.image, boxTransform (box, w, h));
        return;
    }
    g.setColour (HousePalette::at (Role::ink, faintAlphaByte * mainAlpha));
    if (lit)
        g.strokePath (solidOutline (w, h), juce::PathStrokeType (1.0f));
    else
        g.fillPath (dashedOutline (w, h));
}

void FillSlider::paintFaceLabel (juce::Graphics& g, bool lit, float mainAlpha) const
{
    const auto w = static_cast<float> (getWidth());
    g.setFont (labelFont);
    // Unlike the row style, an unlit face keeps the ordinary label colour and only loses the hover
    // blend.
    g.setColour (withAlphaScaled (lit ? colourOf (Role::label).interpolatedWith (colourOf (Role::labelHover), hover.value) : colourOf (Role::label),
                                  mainAlpha));
    g.drawText (label, juce::Rectangle<float> (labelX, 0.0f, std::max (w - labelX, 0.0f), static_cast<float> (getHeight())),
                juce::Justification::centredLeft, false);
}

void FillSlider::paintFocusUnderline (juce::Graphics& g) const
{
    const auto uw = static_cast<float> (textWidth (labelFont, label) + 3);
    // Half a line below the middle: a height of 36 and a font height of 11 give 23.5.
    const auto y = static_cast<float> (getHeight()) / 2.0f + labelFont.getHeight() / 2.0f;
    if (! drawSprite (g, underlineSprite, colourOf (Role::underline), 0, labelX, uw, y))
    {
        g.setColour (colourOf (Role::underline));
        // Drawn when the sprite could not be. The seed comes from the label, not from the frame
        // being painted.
        drawInkStroke (g, textSeed (label), underlineStyle, { labelX, y }, { labelX + uw, y });
    }
}

void FillSlider::paintFaceValue (juce::Graphics& g, juce::Rectangle<float> fill, bool lit, float valueAlpha) const
{
    const auto text = valueText();
    const auto colour = withAlphaScaled (dragging ? colourOf (Role::active)
                                         : lit    ? colourOf (Role::value).interpolatedWith (colourOf (Role::valueHover), hover.value)
                                                  : colourOf (Role::valueUnlit).interpolatedWith (colourOf (Role::valueUnlitHover), hover.value),
                                         valueAlpha);
    // At rest, a fill reaching into the value's area splits the text at the fill's edge, so each
    // part gets a colour that reads on its ground. Dragging or hovering uses one colour
    // throughout.
    const auto split = fill.getWidth() > 0.0f && fill.getHeight() > 0.0f && ! dragging && hover.value <= 0.001f
                       && fill.getRight() > static_cast<float> (valueArea.getX());
    if (! split)
    {
        drawValueWithUnit (g, valueFont, text, valueArea, colour, juce::Justification::centredRight);
        return;
    }

    // Both clips share this whole-pixel edge, so the halves neither overlap nor leave a gap: an
    // edge at 170.4 gives 0 to 170 and 170 to the right side.
    const auto e = juce::roundToInt (fill.getRight());
    {
        // This scope must close before the second clip is set; clips only shrink, and the two
        // together would leave nothing.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (0, 0, e, getHeight());
        paintValueOverWash (g, fill, text, valueAlpha);
    }
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (e, 0, getWidth() - e, getHeight());
    drawValueWithUnit (g, valueFont, text, valueArea, colour, juce::Justification::centredRight);
}

void FillSlider::paintValueOverWash (juce::Graphics& g, juce::Rectangle<float> fill, const juce::String& text, float valueAlpha) const
{
    // Only the part of the fill under the value is darkened further, and the text goes on top of
    // it.
    const auto under = valueArea.toFloat().getIntersection (fill);
    if (! under.isEmpty())
    {
        g.setColour (HousePalette::at (Role::ink, splitWashAlpha * valueAlpha * 255.0f));
        g.fillRect (under);
    }
    drawValueWithUnit (g, valueFont, text, valueArea, HousePalette::at (Role::thumbShadow, valueAlpha * 255.0f), juce::Justification::centredRight);
}

void FillSlider::paintModeDots (juce::Graphics& g, juce::Rectangle<float> fill, float mainAlpha) const
{
    const auto h = static_cast<float> (getHeight());
    for (int k = 0; k < 3; ++k)
    {
        const auto x = modeArea.getX() + modeDotSpacing * static_cast<float> (k);
        // A dot counts as covered once the fill passes its middle, 2 in from its left. With dots
        // at 134, 142 and 150, a fill ending at 145 covers the first two.
        const auto covered = ! fill.isEmpty() && fill.getRight() > x + 2.0f;
        const auto selected = k == mode;
        if (covered)
            g.setColour (HousePalette::at (Role::thumbShadow, (selected ? 255.0f : coveredDotAlphaByte) * mainAlpha));
        else
            g.setColour (withAlphaScaled (colourOf (selected ? Role::dot : Role::dotOff), mainAlpha));
        g.fillEllipse (x, h / 2.0f - 2.0f, 4.0f, 4.0f);
    }
}

void FillSlider::paintSwitchDot (juce::Graphics& g, bool lit, float mainAlpha) const
{
    if (lit)
    {
        g.setColour (HousePalette::at (dragging ? Role::amber : Role::light, mainAlpha * 255.0f));
        g.fillEllipse (dotArea);
    }
    else
    {
        g.setColour (HousePalette::at (Role::ink, dotOutlineAlphaByte * mainAlpha));
        g.drawEllipse (dotArea, 1.0f);
    }
}

// Back to front: the wash, the centre tick, the edge marker, the box, the label and its focus
// underline, the value text, the mode dots and the on or mute dot (drawn also while the editor is
// open).
void FillSlider::paintFace (juce::Graphics& g)
{
    const auto lit = isLit();
    const auto mainAlpha = revealAlphaOfOrder();
    const auto valueAlpha = revealAlpha (valueTextRevealOrder);
    // Worked out once and shared by the steps below, so the wash, the tick and the marker agree on
    // where the value lies.
    const auto area = contentArea();
    const auto fill = fillArea (area);
    const auto shown = mainAlpha > visibleAlpha;

    if (! fill.isEmpty() && lit)
        paintWash (g, fill, mainAlpha);
    if (bipolar)
        paintCentreTick (g, area, mainAlpha);
    if (shown && lit)
        paintEdgeMarker (g, area, mainAlpha);
    if (shown)
        paintBox (g, lit, mainAlpha);
    paintFaceLabel (g, lit, mainAlpha);
    // False means that focus held by a child component does not count.
    if (hasKeyboardFocus (false))
        paintFocusUnderline (g);
    if (valueEditor == nullptr && valueAlpha > visibleAlpha)
        paintFaceValue (g, fill, lit, valueAlpha);
    if (valueEditor == nullptr && modeParameter != nullptr && shown)
        paintModeDots (g, fill, mainAlpha);
    if (! dotArea.isEmpty() && shown)
        paintSwitchDot (g, lit, mainAlpha);
}
