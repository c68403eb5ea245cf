/*
 * Lays out, paints and edits one row per microphone fader, each bound to its parameter through an
 * attachment. Mouse, wheel, key and typed input goes out through the attachment as gestures; the
 * attachment's callback then stores the normalised value, repaints and refreshes the readout, so
 * input handlers leave the stored value alone. The hovered, dragged, edited and key-controlled
 * rows are kept as separate indices, with −1 for none, and most handlers begin by checking them.
 * Layout has to run before hit testing or painting means anything, because both read the stored
 * rectangles.
 */
#include "ui/editor/MicFaderRow.h"

#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/InkDrawing.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/ValueLabelLookAndFeel.h"
#include "ui/foundation/ValueTexts.h"

#include <cmath>

namespace
{
    using HousePalette::colourOf;
    using HousePalette::Role;

    // Each fader's row, in design units: 24 high every 32.
    constexpr int rowPitch = 32;
    constexpr int rowHeight = 24;
    constexpr int labelWidth = 62;
    constexpr int valueWidth = 58;
    constexpr int trackLeft = 72;
    // The 2 high track starting at 11 has its centre at 12, the middle of the 24 high row.
    constexpr int trackTop = 11;
    constexpr int trackHeight = 2;
    // At width 300 the track runs from 72 to 232, which leaves 10 free on either side of it, after
    // the label's end at 62 and before the value's start at 242.
    constexpr int trackMargins = 140; // the label's and the value's room beside the track
    constexpr int trackReach = 5;     // a press this near either end still hits the track
    constexpr int editorGrowth = 2;

    constexpr float labelFontHeight = 11.0f;
    constexpr float valueFontHeight = 10.0f;

    // Reveal orders: the values, then the faders one after the other.
    constexpr int valueRevealOrder = 20;
    // Rows follow at 26, 29 and 32, so the values at 20 come before all of them.
    constexpr int faderRevealOrder = 26;
    constexpr int faderRevealStep = 3;
    constexpr float unavailableStrength = 0.3f;
    constexpr float unavailablePosition = 0.02f;
    constexpr float unavailableLabelAlpha = 71.0f;
    constexpr float unavailableValueAlpha = 0.18f;
    constexpr float trackFallbackAlpha = 33.0f;
    constexpr float unityAlpha = 0.34f;
    constexpr float shadowAlpha = 0.35f;
    constexpr float thumbWidth = 3.0f, thumbHeight = 11.0f, thumbCorner = 1.0f;
    constexpr float tickHeight = 8.0f;
    constexpr SpriteId underlineSprite = 4;
    constexpr int trackBand = 1;
    constexpr InkStrokeStyle underlineStyle { 1.2f, 1.0f, false, true, 1.0f, false };

    // Indexed by fader, so the order has to match the microphone tables.
    const char* const tooltips[] = {
        "close mic - inside the lid, over the hammers: attack, detail, the felt itself",
        "overhead pair - above the strings: the piano's own body, balanced",
        "room mic - out in the room: air, distance, the walls answering",
    };
}

MicFaderRow::MicFaderRow (juce::AudioProcessorValueTreeState& tree) : ParameterControl (static_cast<juce::Component&> (*this), tree)
{
    labelFont = houseFont (labelFontHeight).withExtraKerningFactor (houseLetterSpacing);
    valueFont = houseFont (valueFontHeight);
    setWantsKeyboardFocus (true);

    for (int i = 0; i < MicTables::count; ++i)
    {
        auto& f = faders[static_cast<size_t> (i)];
        f.name = MicTables::labels[i];
        if (auto* p = tree.getParameter (MicTables::parameterIds[i]))
        {
            f.param = p;
            // 0 is unity gain in decibels. Its mark is kept only when it lies strictly inside the
            // range; at either end it would coincide with the end of the track.
            if (const auto unity = p->convertTo0to1 (0.0f); unity > 0.0f && unity < 1.0f)
                f.unityPos = unity;
            // The callback gets the plain value and stores it normalised. It looks the fader up by
            // index and uses its parameter, which therefore has to be set before the initial
            // update below. A value that is about the same ends here, without a repaint or a
            // readout.
            f.attachment = std::make_unique<juce::ParameterAttachment> (
                *p,
                [this, i] (float x) {
                    auto& fader = faders[static_cast<size_t> (i)];
                    const auto v = fader.param->convertTo0to1 (x);
                    if (floatsApproximatelyEqual (v, fader.value))
                        return;
                    fader.value = v;
                    repaint();
                    if (draggingFader == i || hoveredFader == i)
                        sendReadout (i);
                },
                tree.undoManager);
            f.attachment->sendInitialUpdate();
        }
        f.hover.onChange = [this, i] { repaintRow (i); };
    }
}

MicFaderRow::~MicFaderRow()
{
    // An open gesture is ended here because the attachments still exist; they are gone by the time
    // the base class is destroyed.
    endDragGesture();
    dropValueEditor();
    for (auto& f : faders)
        f.hover.stopTimer();
}

int MicFaderRow::getFaderMode (int index) const
{
    // An index out of range reads as normal instead of reaching past the array.
    return juce::isPositiveAndBelow (index, MicTables::count) ? modes[static_cast<size_t> (index)] : normal;
}

void MicFaderRow::repaintRow (int index)
{
    // Three rows need a height of 88, so in a shorter component the last ones can stick out; only
    // the visible part is repainted.
    repaint (faders[static_cast<size_t> (index)].rowRect.getIntersection (getLocalBounds()));
}

//==============================================================================
void MicFaderRow::resized()
{
    const auto w = getWidth();
    for (int i = 0; i < MicTables::count; ++i)
    {
        auto& f = faders[static_cast<size_t> (i)];
        const auto y = rowPitch * i;
        f.rowRect = { 0, y, w, rowHeight };
        f.labelRect = { 0, y, labelWidth, rowHeight };
        f.valueRect = { w - valueWidth, y, valueWidth, rowHeight };
        // Below a width of 140 the track becomes 0 wide rather than negative. The code that
        // divides by the width checks for that first.
        f.trackRect = { static_cast<float> (trackLeft), static_cast<float> (trackTop + y), static_cast<float> (std::max (w - trackMargins, 0)),
                        static_cast<float> (trackHeight) };
    }
    // An editor that is open during a resize moves along with its value.
    if (valueEditor != nullptr && editingFader >= 0)
    {
        const auto r = faders[static_cast<size_t> (editingFader)].valueRect.expanded (editorGrowth);
        valueEditor->setBounds (r.getX(), r.getY(), std::max (0, r.getWidth()), std::max (0, r.getHeight()));
    }
}

std::vector<HitAreaSource::Area> MicFaderRow::hitAreas() const
{
    std::vector<Area> areas;
    for (const auto& f : faders)
        areas.push_back ({ f.name, f.trackRect.toNearestInt() });
    return areas;
}

// Unavailable rows are never hit, which is what keeps the mouse handlers off them. The 8 unit gap
// between rows, such as y 24 to 31, gives −1 too.
int MicFaderRow::rowHit (juce::Point<int> p) const
{
    for (int i = 0; i < MicTables::count; ++i)
        if (modes[static_cast<size_t> (i)] != unavailable && faders[static_cast<size_t> (i)].rowRect.contains (p))
            return i;
    return -1;
}

// Checks x only: callers have already found the row with rowHit, so its full height grabs the thin
// track. At width 300, x from 67 to 237 counts.
bool MicFaderRow::onTrack (int index, juce::Point<int> p) const
{
    const auto& track = faders[static_cast<size_t> (index)].trackRect;
    return p.x >= static_cast<int> (track.getX()) - trackReach && p.x <= static_cast<int> (track.getRight()) + trackReach;
}

void MicFaderRow::recomputeActiveFader()
{
    // A drag outranks the hover, so the active fader stays the same while the pointer crosses
    // other rows.
    const auto active = draggingFader >= 0 ? draggingFader : hoveredFader;
    if (active == lastActiveFader)
        return;
    lastActiveFader = active;
    if (onActiveFaderChanged)
        onActiveFaderChanged (active, draggingFader >= 0);
}

void MicFaderRow::sendReadout (int index)
{
    const auto& f = faders[static_cast<size_t> (index)];
    report (f.name, f.param != nullptr ? parameterDisplayText (*f.param, f.value) : juce::String(), draggingFader == index);
}

void MicFaderRow::clearReadout (int index)
{
    reportLeft (faders[static_cast<size_t> (index)].name);
}

// Callers must have checked both the parameter and the attachment, as neither is checked here. The
// sum is limited to the parameter's range, so a step past an end stops at that end.
void MicFaderRow::setDecibelsAsGesture (int index, float decibels)
{
    auto& f = faders[static_cast<size_t> (index)];
    const auto& range = f.param->getNormalisableRange();
    setAsCompleteGesture (*f.attachment, juce::jlimit (range.start, range.end, decibels));
}

// Leaves the active fader as it was: callers run recomputeActiveFader afterwards.
void MicFaderRow::endDrag()
{
    endDragGesture();
    draggingFader = -1;
}

//==============================================================================
void MicFaderRow::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto hit = rowHit (p);
    setMouseCursor (hit >= 0 && onTrack (hit, p) ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);

    if (hit != hoveredFader)
    {
        // The old row is left before the new one reports, so the new readout comes last.
        if (hoveredFader >= 0)
        {
            faders[static_cast<size_t> (hoveredFader)].hover.animateTo (0.0f);
            clearReadout (hoveredFader);
        }
        hoveredFader = hit;
        if (hit >= 0)
        {
            faders[static_cast<size_t> (hit)].hover.animateTo (1.0f);
            sendReadout (hit);
        }
    }
    recomputeActiveFader();
}

void MicFaderRow::mouseExit (const juce::MouseEvent&)
{
    // While dragging, the row stays hovered even when the pointer leaves the component.
    if (hoveredFader < 0 || draggingFader >= 0)
        return;
    faders[static_cast<size_t> (hoveredFader)].hover.animateTo (0.0f);
    clearReadout (hoveredFader);
    hoveredFader = -1;
    recomputeActiveFader();
}

void MicFaderRow::mouseDown (const juce::MouseEvent& e)
{
    if (editingFader >= 0)
        return;
    const auto p = e.getPosition();
    const auto i = rowHit (p);
    if (i < 0 || ! onTrack (i, p))
        return;
    auto& f = faders[static_cast<size_t> (i)];
    if (f.attachment == nullptr)
        return;

    // Only the first press records the value, before the jump below changes it. With the fader at
    // 0.5, a click at 0.8 moves it there; the second press of a double-click counts as 2 and keeps
    // 0.5, which mouseDoubleClick can then restore.
    if (e.getNumberOfClicks() == 1)
    {
        lastClickValue = f.value;
        lastClickFader = i;
    }
    draggingFader = i;
    keyFader = i;
    anchorDrag (e.mods.isShiftDown(), f.value, static_cast<float> (p.x));
    // The gesture has to be open before a value is set as part of it; endDrag closes it.
    beginDragGesture (*f.attachment);

    // A plain press jumps to the pointer: on a track from 72 to 232, x = 112 gives 40 / 160 =
    // 0.25. A fine drag starts from the present value instead.
    if (! fineDrag && f.param != nullptr && f.trackRect.getWidth() > 0.0f)
    {
        const auto v = juce::jlimit (0.0f, 1.0f, (static_cast<float> (p.x) - f.trackRect.getX()) / f.trackRect.getWidth());
        f.attachment->setValueAsPartOfGesture (f.param->convertFrom0to1 (v));
    }

    // The attachment's callback reports only changed values, so a press that changes nothing needs
    // its readout sent here.
    sendReadout (i);
    recomputeActiveFader();
    repaint();
}

void MicFaderRow::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingFader < 0)
        return;
    auto& f = faders[static_cast<size_t> (draggingFader)];
    const auto x = e.getPosition().x;

    if (! followDragShift (e.mods.isShiftDown(), f.value, static_cast<float> (x)))
        return;

    if (f.attachment == nullptr || f.param == nullptr || f.trackRect.getWidth() <= 0.0f)
        return;
    // A normal drag follows the pointer's absolute position. Past the ends this goes below 0 or
    // above 1, and the limit on the next line catches it.
    const auto v = fineDrag ? fineDragValue (static_cast<float> (x)) : (static_cast<float> (x) - f.trackRect.getX()) / f.trackRect.getWidth();
    const auto plain = f.param->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, v));
    // Converting to the plain value snaps it to the parameter's steps. Comparing the snapped
    // position means that small movements within one step send nothing to the host.
    if (! floatsApproximatelyEqual (f.param->convertTo0to1 (plain), f.param->getValue()))
        f.attachment->setValueAsPartOfGesture (plain);
}

void MicFaderRow::mouseUp (const juce::MouseEvent& e)
{
    if (draggingFader < 0)
        return;
    // Kept because endDrag resets the index, which the check below still needs.
    const auto dragged = draggingFader;
    endDrag();
    recomputeActiveFader();
    repaint();

    // The readout stays if the pointer is still over the dragged row, since that row is then
    // hovered.
    if (! (isMouseOver() && getLocalBounds().contains (e.getPosition()) && rowHit (e.getPosition()) == dragged))
        clearReadout (dragged);
}

void MicFaderRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto i = rowHit (e.getPosition());
    if (i < 0)
        return;
    auto& f = faders[static_cast<size_t> (i)];

    // A drag still open on this row is ended first, so that its gesture doesn't enclose the
    // complete one below.
    if (draggingFader == i)
    {
        endDrag();
        recomputeActiveFader();
    }
    if (lastClickFader == i && lastClickValue >= 0.0f && f.attachment != nullptr && f.param != nullptr)
        setAsCompleteGesture (*f.attachment, f.param->convertFrom0to1 (lastClickValue));
    // Normalised values are never negative, so −1 marks that there is nothing to restore.
    lastClickValue = -1.0f;
    lastClickFader = -1;

    if (editingFader < 0)
        openValueEditor (i);
}

void MicFaderRow::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (editingFader >= 0 || draggingFader >= 0)
        return;
    const auto i = rowHit (e.getPosition());
    if (i < 0)
        return;
    const auto& f = faders[static_cast<size_t> (i)];
    if (f.attachment == nullptr || f.param == nullptr)
        return;
    // The step is added in decibels, not to the normalised value, so it is equally large
    // everywhere on the track even if the range is skewed.
    stepByWheel (e.mods, wheel, wheelDecibels, fineWheelDecibels,
                 [this, i, &f] (float step) { setDecibelsAsGesture (i, f.param->convertFrom0to1 (f.value) + step); });
}

bool MicFaderRow::keyPressed (const juce::KeyPress& key)
{
    // The keys act on the fader last pressed. Returning false passes the key on to the parent.
    if (editingFader >= 0 || draggingFader >= 0 || keyFader < 0)
        return false;
    const auto& f = faders[static_cast<size_t> (keyFader)];
    if (f.attachment == nullptr || f.param == nullptr)
        return false;
    return stepByArrowKey (key, keyDecibels, fineKeyDecibels,
                           [this, &f] (float step) { setDecibelsAsGesture (keyFader, f.param->convertFrom0to1 (f.value) + step); });
}

void MicFaderRow::focusGained (FocusChangeType)
{
    // The mark under the label depends on the focus, so it has to be redrawn here and in
    // focusLost.
    repaint();
}

void MicFaderRow::focusLost (FocusChangeType)
{
    repaint();
}

juce::String MicFaderRow::getTooltip()
{
    return hoveredFader >= 0 ? tooltips[hoveredFader] : juce::String();
}

//==============================================================================
void MicFaderRow::openValueEditor (int index)
{
    // Set before the editor opens, because valueEditorText uses this index without checking it.
    editingFader = index;
    ParameterControl::openValueEditor();
}

juce::String MicFaderRow::valueEditorText() const
{
    const auto& f = faders[static_cast<size_t> (editingFader)];
    return f.param != nullptr ? parameterEditText (*f.param, f.value) : juce::String();
}

void MicFaderRow::applyTypedText (const juce::String& text)
{
    if (editingFader < 0)
        return;
    auto& f = faders[static_cast<size_t> (editingFader)];
    if (f.attachment != nullptr && f.param != nullptr)
        setAsCompleteGesture (*f.attachment, parseParameterText (*f.param, text));
}

void MicFaderRow::valueEditorChanged (bool opened)
{
    // Once the index is reset, paint draws the row's value again.
    if (! opened)
        editingFader = -1;
    repaint();
}

void MicFaderRow::setFaderMode (int index, int mode)
{
    if (! juce::isPositiveAndBelow (index, MicTables::count) || modes[static_cast<size_t> (index)] == mode)
        return;
    modes[static_cast<size_t> (index)] = mode;

    // An unavailable row must not keep any interaction: hover, keys, drag and editor are each
    // released if they belong to it. Ending the drag also closes its gesture with the host.
    if (mode == unavailable)
    {
        if (hoveredFader == index)
            hoveredFader = -1;
        if (keyFader == index)
            keyFader = -1;
        if (draggingFader == index)
            endDrag();
        if (editingFader == index)
            commitValueEditor (false);
        faders[static_cast<size_t> (index)].hover.snapTo (0.0f);
        // Comes after the indices are cleared, so listeners hear of the final state.
        recomputeActiveFader();
    }
    repaintRow (index);
}

//==============================================================================
void MicFaderRow::paint (juce::Graphics& g)
{
    const auto fr = revealAlpha (valueRevealOrder);
    for (int i = 0; i < MicTables::count; ++i)
    {
        const auto& f = faders[static_cast<size_t> (i)];
        const auto mode = modes[static_cast<size_t> (i)];
        const auto off = mode == unavailable;
        // Combines availability with the reveal: a fully revealed row has 1, or 0.3 when
        // unavailable.
        const auto fi = (off ? unavailableStrength : 1.0f) * revealAlpha (faderRevealOrder + faderRevealStep * i);

        // Label.
        g.setFont (labelFont);
        // Dividing by the strength takes its factor out of fi again, so a fully revealed
        // unavailable label gets 71 and not 71 × 0.3.
        g.setColour (off ? HousePalette::at (Role::ink, std::min (255.0f, unavailableLabelAlpha * fi / unavailableStrength))
                         : withAlphaScaled (colourOf (mode == subdued ? Role::labelUnlit : Role::label).interpolatedWith (colourOf (Role::labelHover), f.hover.value),
                                            fi));
        g.drawText (f.name, f.labelRect, juce::Justification::centredLeft, false);

        // Focus mark under the label of the fader the keys act on.
        if (hasKeyboardFocus (false) && keyFader == i)
        {
            const auto w = static_cast<float> (std::ceil (labelFont.getStringWidthFloat (f.name)) + 3.0f);
            const auto x = static_cast<float> (f.labelRect.getX());
            const auto y = static_cast<float> (f.labelRect.getBottom() - 3);
            if (! drawSprite (g, underlineSprite, colourOf (Role::underline), 0, x, w, y))
            {
                g.setColour (colourOf (Role::underline));
                drawInkStroke (g, f.name.hashCode(), underlineStyle, { x, y }, { x + w, y });
            }
        }

        const auto& track = f.trackRect;
        // The plain rectangle is drawn only when the sprite can't be. An almost invisible row
        // skips both.
        if (fi > 0.002f && ! drawSprite (g, SpriteIds::faderTracks, HousePalette::at (Role::ink, fi * 255.0f), trackBand, track.getX(), track.getWidth(), track.getCentreY()))
        {
            g.setColour (HousePalette::at (Role::ink, std::min (255.0f, static_cast<float> (juce::roundToInt (trackFallbackAlpha * fi)))));
            g.fillRect (track);
        }

        if (f.unityPos > 0.0f && track.getWidth() > 0.0f && track.getHeight() > 0.0f)
        {
            g.setColour (HousePalette::at (Role::ink, unityAlpha * fi * 255.0f));
            // Moving left by half the mark's width centres it: on a track from 72 to 232, a unity
            // position of 0.75 covers 191.5 to 192.5.
            g.fillRect (track.getX() + f.unityPos * track.getWidth() - 0.5f, track.getCentreY() - tickHeight / 2.0f, 1.0f, tickHeight);
        }

        if (track.getWidth() > 0.0f && fi > 0.002f && track.getHeight() > 0.0f)
        {
            // An unavailable fader shows its thumb near the left end, whatever its real value.
            const auto t = off ? unavailablePosition : f.value;
            // The thumb is centred on the value but kept inside the track. Between 72 and 232,
            // value 0 would start at 70.5 and is moved to 72, while value 1 would start at 230.5
            // and is moved to 229. The left limit is applied last, so it wins on a track narrower
            // than the thumb.
            const auto x = std::max (track.getX(), std::min (track.getRight() - thumbWidth, t * track.getWidth() + track.getX() - thumbWidth / 2.0f));
            const auto y = track.getCentreY() - thumbHeight / 2.0f;
            g.setColour (HousePalette::at (Role::thumbShadow, shadowAlpha * fi * 255.0f));
            g.fillRoundedRectangle (x, y + 1.0f, thumbWidth, thumbHeight, thumbCorner);
            g.setColour (HousePalette::at (Role::light, fi * 255.0f));
            g.fillRoundedRectangle (x, y, thumbWidth, thumbHeight, thumbCorner);
        }

        // The value is left out while its editor is open in the same place.
        if (fr > 0.002f && editingFader != i)
        {
            if (off)
            {
                g.setFont (valueFont);
                g.setColour (HousePalette::at (Role::ink, unavailableValueAlpha * fr * 255.0f));
                g.drawText ("-", f.valueRect, juce::Justification::centredRight, false);
            }
            else
            {
                const auto text = f.param != nullptr ? parameterDisplayText (*f.param, f.value) : juce::String();
                const auto colour = draggingFader == i ? colourOf (Role::active)
                                                       : colourOf (Role::value).interpolatedWith (colourOf (Role::valueHover), f.hover.value);
                drawValueWithUnit (g, valueFont, text, f.valueRect, withAlphaScaled (colour, fr), juce::Justification::centredRight);
            }
        }
    }
}
