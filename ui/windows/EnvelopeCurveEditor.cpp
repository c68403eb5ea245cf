/*
 * Draws an attack, decay, sustain and release curve and turns mouse, wheel, key and typed input
 * into parameter changes. The four values are mirrored in members: input goes out through the
 * parameter attachments, and their callbacks store the value, rewrite its label and repaint.
 * Painting, hit testing and dragging share one geometry, built from compressed display times and
 * divided by a common time span. That span is recomputed when a time changes, but not between
 * press and release, so the scale cannot shift under a dragged handle. Lookups by column index
 * rely on one fixed order: attack, decay, sustain, release.
 */
#include "ui/windows/EnvelopeCurveEditor.h"

#include "core/ParameterIDs.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <cmath>

namespace
{
    using CurvePlot::inset;
    using CurvePlot::textRowHeight;

    // The display map: a zero-length segment keeps this share of its cap, the log part the rest.
    constexpr float zeroShare = 0.65f;
    constexpr float logShare = 0.35f;
    // One plus this is 10, so the logarithm reaches exactly 1 at the cap. As the two shares add up
    // to 1, the compressed part then meets the unchanged part without a jump.
    constexpr float logSpread = 9.0f;

    // The sustain has no duration of its own, so it gets a fixed stretch of the axis. The tail
    // below is empty space after the release, which leaves its handle room to move right while the
    // scale is held.
    constexpr float sustainDisplayLength = 0.5f;
    constexpr float tailDisplayLength = 1.0f;
    constexpr float minimumSpan = 4.0f;

    constexpr float easeExponent = 2.5f;
    constexpr float piecesPerPixel = 0.25f;
    constexpr int minPieces = 16;
    constexpr int maxPieces = 96;

    constexpr float stepShare = 0.05f; // of the range, per wheel unit or arrow key
    constexpr float smallestWheelDelta = 1.0e-6f;

    constexpr int tagWidth = 10;
    constexpr int editorLeftIndent = 2;
    constexpr juce::uint8 editingOutlineAlpha = 0x73;
    constexpr juce::uint8 selectionAlpha = 0x59;

    // Indexed by column, like the label names below, so both must keep the order of the Column
    // enum.
    const char* const tags[] = { "a", "d", "s", "r" };
    const char* const labelNames[] = { "attackLabel", "decayLabel", "sustainLabel", "releaseLabel" };

    EnvelopeCurveEditor::ParamRange readRange (juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        if (auto* p = tree.getParameter (id))
        {
            // The parameter stores its default normalised to 0 … 1, while the range is in real
            // units, so the default is converted before the two are kept together.
            const auto& range = p->getNormalisableRange();
            return { range.start, range.end, p->convertFrom0to1 (p->getDefaultValue()) };
        }
        return {};
    }

    // The eased segment from `from` to `to`: 1 − (1 − t)^2.5 of the fall, in straight pieces.
    void addEasedSegment (juce::Path& path, juce::Point<float> from, juce::Point<float> to)
    {
        // The path must already stand at `from`, because only the pieces after it are added.
        const auto delta = to - from;
        // One piece for every four units across, within limits: 200 units give 50 pieces, 40 units
        // are raised to 16 and 800 are held at 96.
        const auto pieces = juce::jlimit (minPieces, maxPieces, static_cast<int> (std::abs (delta.x) * piecesPerPixel));
        for (int i = 1; i <= pieces; ++i)
        {
            // Starts at 1 and ends at t = 1, where the power term is 0, so the last piece lands on
            // `to`. Halfway across, 1 − 0.5^2.5 is about 0.82 of the fall.
            const auto t = static_cast<float> (i) / static_cast<float> (pieces);
            path.lineTo (from.x + t * delta.x, from.y + (1.0f - std::pow (1.0f - t, easeExponent)) * delta.y);
        }
    }

    // "inf", "nan" or a number past the float range read as no number at all.
    float finiteOrZero (float v)
    {
        return std::isfinite (v) ? v : 0.0f;
    }
}

EnvelopeCurveEditor::EnvelopeCurveEditor (juce::AudioProcessorValueTreeState& parameters)
    : tree (parameters), tagFont (CurvePlot::textFont()), labelFont (CurvePlot::textFont())
{
    // The ranges stay fixed after this. Each later reset, nudge, drag and typed value takes its
    // limits or default from them.
    attackRange = readRange (tree, ParameterIDs::attack);
    decayRange = readRange (tree, ParameterIDs::decay);
    sustainRange = readRange (tree, ParameterIDs::sustain);
    releaseRange = readRange (tree, ParameterIDs::release);

    setWantsKeyboardFocus (true);

    attackAttachment = CurvePlot::makeAttachment (tree, ParameterIDs::attack, [this] (float v) { timeChanged (attackColumn, v); });
    decayAttachment = CurvePlot::makeAttachment (tree, ParameterIDs::decay, [this] (float v) { timeChanged (decayColumn, v); });
    // The sustain moves points only up and down, so unlike the three times it leaves the time span
    // alone.
    sustainAttachment = CurvePlot::makeAttachment (tree, ParameterIDs::sustain, [this] (float v) {
        sustainLevel = v;
        showValue (sustainColumn);
        repaint();
    });
    releaseAttachment = CurvePlot::makeAttachment (tree, ParameterIDs::release, [this] (float v) { timeChanged (releaseColumn, v); });

    for (int column = 0; column < columns; ++column)
    {
        auto& label = labelFor (column);
        label.setName (labelNames[column]);
        setUpValueLabel (label);
    }
    updateLabelHighlight();

    for (int column = 0; column < columns; ++column)
        labelFor (column).onTextChange = [this, column] { labelEdited (column); };

    // Runs after the labels are set up, since each initial update writes into its label. A column
    // without a parameter gets no callback and shows the member's starting value instead.
    for (int column = 0; column < columns; ++column)
    {
        if (auto* a = attachmentFor (column))
            a->sendInitialUpdate();
        else
            showValue (column);
    }

    // Covers the case where no time parameter exists and therefore no callback has computed the
    // span.
    if (dragHandle == none)
        updateTimeSpan();
}

EnvelopeCurveEditor::~EnvelopeCurveEditor()
{
    // The labels point to a look and feel that this object owns, so they let go of it before the
    // members are destroyed.
    for (int column = 0; column < columns; ++column)
        labelFor (column).setLookAndFeel (nullptr);

    // Removed in the middle of a drag: the host must not be left with open gestures.
    endGestures (dragHandle);
}

//==============================================================================
float EnvelopeCurveEditor::toDisplayTime (float seconds, float cap)
{
    // At the cap and beyond, display seconds are real seconds, so long segments grow linearly.
    if (seconds >= cap)
        return seconds;
    if (seconds <= 0.0f)
        return zeroShare * cap;
    // With a cap of 2, 0.5 s gives log10 (1 + 9 × 0.25) = 0.512, then 2 × (0.65 + 0.35 × 0.512),
    // about 1.66 display seconds.
    return cap * (zeroShare + logShare * std::log10 (1.0f + logSpread * seconds / cap));
}

float EnvelopeCurveEditor::fromDisplayTime (float displaySeconds, float cap)
{
    if (displaySeconds >= cap)
        return displaySeconds;
    // Undoes the steps of toDisplayTime in reverse: 1.66 over a cap of 2 is 0.83, l is about 0.51,
    // and the result is about 0.5 s. Any change to the formula there has to be mirrored here.
    const auto l = (displaySeconds / cap - zeroShare) / logShare;
    // Positions short of the zero-length width, even negative ones from a mouse left of the
    // segment's start, all read as 0 seconds.
    if (l <= 0.0f)
        return 0.0f;
    return cap * (std::pow (10.0f, l) - 1.0f) / logSpread;
}

juce::String EnvelopeCurveEditor::formatTime (double seconds)
{
    // Halves go to the even neighbour: 0.9995 s is 1000 ms, shown as "1.0 s".
    const auto ms = juce::roundToInt (seconds * 1000.0);
    // Decided on the rounded milliseconds, not on the seconds, so "1000 ms" cannot appear.
    if (ms < 1000)
        return juce::String (ms) + " ms";
    return juce::String (ms / 1000.0, 1) + " s";
}

float EnvelopeCurveEditor::parseTime (const juce::String& text, float fallbackSeconds)
{
    auto s = text.trim().toLowerCase();
    if (s.isEmpty())
        return fallbackSeconds;

    enum class Unit
    {
        none,
        milliseconds,
        seconds
    };
    auto unit = Unit::none;
    // Must be tested before the plain "s", which "80ms" also ends with.
    if (s.endsWith ("ms"))
    {
        s = s.dropLastCharacters (2);
        unit = Unit::milliseconds;
    }
    else if (s.endsWith ("s") || s.endsWith ("sec") || s.endsWith ("seconds"))
    {
        // Cutting at the last "s" leaves "1.5 " from "1.5 sec" but "1.5 second" from "1.5
        // seconds". Both work, because only the leading number is read afterwards.
        s = s.substring (0, s.lastIndexOfChar ('s'));
        unit = Unit::seconds;
    }

    // The leading number; text without one reads 0.
    const auto number = finiteOrZero (s.trim().getFloatValue());
    constexpr float largestBareSeconds = 10.0f;
    // A bare 10 is 10 seconds, while a bare 250 is 250 ms, or 0.25 s. Negative numbers pass
    // through as seconds, and the caller clamps them.
    if (unit == Unit::none)
        unit = number > largestBareSeconds ? Unit::milliseconds : Unit::seconds;
    return unit == Unit::milliseconds ? number * 0.001f : number;
}

juce::String EnvelopeCurveEditor::formatLevel (float level)
{
    return juce::String (juce::roundToInt (level * 100.0f)) + "%";
}

float EnvelopeCurveEditor::parseLevel (const juce::String& text, float fallbackLevel)
{
    auto s = text.trim();
    if (s.isEmpty())
        return fallbackLevel;

    const auto percent = s.endsWithChar ('%');
    if (percent)
        s = s.dropLastCharacters (1).trim();

    // A number above 1 can only be a percent; with "%" any number is one ("1%" is 0.01).
    const auto x = finiteOrZero (s.getFloatValue());
    // "75" and "75%" both give 0.75, and "0.75" stays as it is. A bare "1" is not above 1, so it
    // means the full level, not one percent.
    return percent || x > 1.0f ? x * 0.01f : x;
}

//==============================================================================
juce::ParameterAttachment* EnvelopeCurveEditor::attachmentFor (int column) const
{
    // Takes the addresses of the owners, so the lookup neither moves nor copies them. The result
    // is null for a missing parameter, and callers must check it; the column itself is not checked
    // and must be 0 to 3.
    const std::unique_ptr<juce::ParameterAttachment>* attachments[] = { &attackAttachment, &decayAttachment, &sustainAttachment,
                                                                        &releaseAttachment };
    return attachments[column]->get();
}

// Returns a reference so that callers can write through it. The values are in parameter units:
// seconds for the three times, a level for the sustain.
float& EnvelopeCurveEditor::valueFor (int column)
{
    float* values[] = { &attackSeconds, &decaySeconds, &sustainLevel, &releaseSeconds };
    return *values[column];
}

const EnvelopeCurveEditor::ParamRange& EnvelopeCurveEditor::rangeFor (int column) const
{
    const ParamRange* ranges[] = { &attackRange, &decayRange, &sustainRange, &releaseRange };
    return *ranges[column];
}

juce::Label& EnvelopeCurveEditor::labelFor (int column)
{
    juce::Label* labels[] = { &attackLabel, &decayLabel, &sustainLabel, &releaseLabel };
    return *labels[column];
}

void EnvelopeCurveEditor::timeChanged (int column, float seconds)
{
    valueFor (column) = seconds;
    // While dragging, a new span would rescale the axis, move the handle away from the mouse and
    // change what the next mouse position means. mouseUp catches up on it.
    if (dragHandle == none)
        updateTimeSpan();
    showValue (column);
    repaint();
}

void EnvelopeCurveEditor::showValue (int column)
{
    const auto v = valueFor (column);
    // Sent without notification, since a notified change would run labelEdited and set the
    // parameter again.
    labelFor (column).setText (column == sustainColumn ? formatLevel (v) : formatTime (v), juce::dontSendNotification);
}

float EnvelopeCurveEditor::displayAttack() const
{
    return toDisplayTime (attackSeconds, attackCap);
}

float EnvelopeCurveEditor::displayDecay() const
{
    return toDisplayTime (decaySeconds, decayCap);
}

float EnvelopeCurveEditor::displayRelease() const
{
    return toDisplayTime (releaseSeconds, decayCap);
}

void EnvelopeCurveEditor::updateTimeSpan()
{
    // With 0.015 s, 0.5 s and 1.5 s this is about 0.47 + 1.66 + 0.5 + 1.92 + 1 = 5.56 display
    // seconds. The lower bound keeps the span above zero, which the division in computeCurvePoints
    // relies on.
    timeSpan = std::max (minimumSpan, displayAttack() + displayDecay() + sustainDisplayLength + displayRelease() + tailDisplayLength);
}

EnvelopeCurveEditor::CurvePoints EnvelopeCurveEditor::computeCurvePoints() const
{
    const auto plot = CurvePlot::plotArea (getWidth(), getHeight());
    // Without a plot all five points are (0, 0).
    if (plot.isEmpty())
        return {};

    // On a plot 500 wide with a span of 5, one display second is 100 units. Level 0 sits on the
    // bottom edge and level 1 on the top.
    const auto x = [&] (float u) { return plot.getX() + plot.getWidth() * u / timeSpan; };
    const auto y = [&] (float level) { return plot.getBottom() - plot.getHeight() * level; };

    // Each time is the running sum of the segments before it, so a longer attack pushes every
    // later point to the right. mouseDrag subtracts the same sums to get a single segment back.
    const auto a = displayAttack();
    const auto d = a + displayDecay();
    const auto s = d + sustainDisplayLength;
    const auto r = s + displayRelease();
    return { { plot.getX(), plot.getBottom() },
             { x (a), plot.getY() },
             { x (d), y (sustainLevel) },
             { x (s), y (sustainLevel) },
             { x (r), plot.getBottom() } };
}

juce::Point<float> EnvelopeCurveEditor::handlePosition (Handle handle) const
{
    const auto p = computeCurvePoints();
    switch (handle)
    {
        case peak:
            return p.peak;
        case decayEnd:
            return p.decayEnd;
        case releaseEnd:
            return p.releaseEnd;
        case none:
            break;
    }
    return p.start;
}

EnvelopeCurveEditor::Handle EnvelopeCurveEditor::handleAt (juce::Point<float> position) const
{
    // Overlapping handles go to the first in this order.
    for (const auto handle : { peak, decayEnd, releaseEnd })
        if (position.getDistanceFrom (handlePosition (handle)) < handleHitRadius)
            return handle;
    return none;
}

std::vector<CurvePlot::NamedArea> EnvelopeCurveEditor::hitAreas() const
{
    const auto around = [this] (Handle handle) {
        // A 28-unit square around the round hit zone. Its corners lie outside the radius that
        // handleAt accepts, but its centre hits the handle unless one earlier in that order
        // overlaps it.
        return juce::Rectangle<float> (2.0f * handleHitRadius, 2.0f * handleHitRadius).withCentre (handlePosition (handle)).toNearestInt();
    };
    return { { "peak", around (peak) }, { "decayEnd", around (decayEnd) }, { "releaseEnd", around (releaseEnd) } };
}

//==============================================================================
EnvelopeCurveEditor::Column EnvelopeCurveEditor::timeColumnOf (Handle handle)
{
    // "none" would fall through to the release, so callers rule it out first.
    if (handle == peak)
        return attackColumn;
    return handle == decayEnd ? decayColumn : releaseColumn;
}

void EnvelopeCurveEditor::resetColumn (int column)
{
    // Each column is a complete gesture of its own, so resetting the decay's end makes one for the
    // decay and one for the sustain.
    CurvePlot::setAsGesture (attachmentFor (column), rangeFor (column).defaultValue);
}

void EnvelopeCurveEditor::resetHandle (Handle handle)
{
    forColumnsOf (handle, [this] (int column) { resetColumn (column); });
}

void EnvelopeCurveEditor::resetAll()
{
    for (int column = 0; column < columns; ++column)
        resetColumn (column);
}

bool EnvelopeCurveEditor::nudge (int column, int direction, float factor)
{
    auto* attachment = attachmentFor (column);
    if (attachment == nullptr)
        return false;

    const auto& range = rangeFor (column);
    // A step is 5 % of the whole range: over a range of 0 to 10 that is 0.5, or 0.1 when fine.
    attachment->setValueAsCompleteGesture (range.clamp (valueFor (column) + (range.end - range.start) * static_cast<float> (direction) * stepShare * factor));
    // Also true when the value already stood at its limit, so the key still counts as handled.
    return true;
}

// Must be paired with endGestures for the same handle, since the handle alone decides which
// parameters are opened and closed.
void EnvelopeCurveEditor::beginGestures (Handle handle)
{
    forColumnsOf (handle, [this] (int column) {
        if (auto* a = attachmentFor (column))
            a->beginGesture();
    });
}

void EnvelopeCurveEditor::endGestures (Handle handle)
{
    forColumnsOf (handle, [this] (int column) {
        if (auto* a = attachmentFor (column))
            a->endGesture();
    });
}

//==============================================================================
juce::PopupMenu EnvelopeCurveEditor::makeContextMenu (Handle handle) const
{
    // The handle's own item is left out over empty space, where only the full reset is offered.
    auto menu = CurvePlot::sectionMenu ("envelope");
    if (handle == peak)
        menu.addItem (resetHandleItem, "reset attack");
    else if (handle == decayEnd)
        menu.addItem (resetHandleItem, "reset decay and sustain");
    else if (handle == releaseEnd)
        menu.addItem (resetHandleItem, "reset release");
    menu.addItem (resetAllItem, "reset all");
    return menu;
}

void EnvelopeCurveEditor::handleMenuResult (Handle handle, int result)
{
    if (result == resetHandleItem)
        resetHandle (handle);
    else if (result == resetAllItem)
        resetAll();
}

//==============================================================================
void EnvelopeCurveEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto h = handleAt (e.position);
    // Stops here while the handle stays the same, so plain mouse movement causes no repaint.
    if (h == hoverHandle)
        return;

    hoverHandle = h;
    setMouseCursor (h == none ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    updateLabelHighlight();
    repaint();
}

void EnvelopeCurveEditor::mouseExit (const juce::MouseEvent&)
{
    if (hoverHandle == none)
        return;

    hoverHandle = none;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    updateLabelHighlight();
    repaint();
}

void EnvelopeCurveEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto h = handleAt (e.position);
    if (KnobComponent::isPopupMenuPress (e.mods))
    {
        // The handle is captured at the press, because the hover may have changed by the time an
        // item is chosen.
        CurvePlot::showMenu (*this, makeContextMenu (h), e.getScreenPosition(), [this, h] (int result) { handleMenuResult (h, result); });
        return;
    }
    // A second press during a drag must not open the gestures again. A press on empty space leaves
    // the selected handle as it was.
    if (h == none || dragHandle != none)
        return;

    if (e.mods.isAltDown())
    {
        // Resets without starting a drag, so dragHandle stays at none and the following mouseUp
        // has no gesture to close.
        resetHandle (h);
        return;
    }

    // The selection outlives the drag and tells keyPressed which handle the arrows move.
    dragHandle = selectedHandle = h;
    updateLabelHighlight();
    beginGestures (h);
    dragStartMouse = e.position;
    // Listed in column order, as mouseDrag indexes it by column. Only fine drags read these
    // values.
    dragStartValues = { attackSeconds, decaySeconds, sustainLevel, releaseSeconds };
    repaint();
}

void EnvelopeCurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragHandle == none)
        return;

    const auto plot = CurvePlot::plotArea (getWidth(), getHeight());
    const auto pw = plot.getWidth();
    const auto ph = plot.getHeight();
    const auto mouse = e.position;

    if (CurvePlot::isFine (e.mods))
    {
        // Display seconds since the press, a fifth as fast, added to the values at the press.
        const auto delta = pw > 0.0f ? ((mouse.x - plot.getX()) / pw - (dragStartMouse.x - plot.getX()) / pw) * timeSpan / CurvePlot::fineDragDivisor : 0.0f;
        // On a plot 100 high, 20 units up is 0.2 of the level, and a fifth of that adds 0.04 to
        // the sustain.
        const auto levelDelta = ph > 0.0f ? ((plot.getBottom() - mouse.y) / ph - (plot.getBottom() - dragStartMouse.y) / ph) / CurvePlot::fineDragDivisor : 0.0f;
        if (dragHandle == peak)
            attackSeconds = attackRange.clamp (dragStartValues[attackColumn] + delta);
        else if (dragHandle == decayEnd)
        {
            decaySeconds = decayRange.clamp (dragStartValues[decayColumn] + delta);
            sustainLevel = sustainRange.clamp (dragStartValues[sustainColumn] + levelDelta);
        }
        else
            releaseSeconds = releaseRange.clamp (dragStartValues[releaseColumn] + delta);
    }
    else
    {
        // A normal drag is absolute: the mouse position itself is converted to a time and a level,
        // whatever the values were at the press. A plot without width or height gives 0 rather
        // than dividing by zero.
        const auto u = pw > 0.0f ? (mouse.x - plot.getX()) / pw * timeSpan : 0.0f;
        const auto level = ph > 0.0f ? (plot.getBottom() - mouse.y) / ph : 0.0f;
        if (dragHandle == peak)
            attackSeconds = attackRange.clamp (fromDisplayTime (u, attackCap));
        else if (dragHandle == decayEnd)
        {
            // The attack's display length is taken off first, since the decay's own length starts
            // at the peak. The release below removes everything up to the end of the sustain in
            // the same way.
            decaySeconds = decayRange.clamp (fromDisplayTime (u - displayAttack(), decayCap));
            sustainLevel = sustainRange.clamp (level);
        }
        else
            releaseSeconds = releaseRange.clamp (fromDisplayTime (u - (displayAttack() + displayDecay() + sustainDisplayLength), decayCap));
    }

    // Only the dragged handle's values moved; the others would send nothing.
    forColumnsOf (dragHandle, [this] (int column) {
        if (auto* a = attachmentFor (column))
            a->setValueAsPartOfGesture (valueFor (column));
    });
    repaint();
}

void EnvelopeCurveEditor::mouseUp (const juce::MouseEvent&)
{
    // Has to run before dragHandle is cleared, as the handle says which gestures are open. For a
    // press that started no drag it does nothing.
    endGestures (dragHandle);
    dragHandle = none;
    // The first recomputation since the press, so the curve may rescale here, and only with
    // dragHandle already cleared.
    updateTimeSpan();
    updateLabelHighlight();
    repaint();
}

void EnvelopeCurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double right-click opens the menu twice; it resets nothing.
    if (! KnobComponent::isPopupMenuPress (e.mods))
        resetAll();
}

void EnvelopeCurveEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A reversed wheel reports the opposite sign, so it is turned back and the same physical
    // movement changes the value the same way.
    const auto deltaY = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // A delta that is not a number would pass through the clamp unchanged and reach the parameter,
    // so it is dropped here.
    if (dragHandle != none || hoverHandle == none || ! std::isfinite (deltaY) || std::abs (deltaY) < smallestWheelDelta)
        return;

    // The wheel changes only the handle's time; over the decay's end the sustain stays put.
    const auto column = timeColumnOf (hoverHandle);
    auto* attachment = attachmentFor (column);
    if (attachment == nullptr)
        return;

    const auto& range = rangeFor (column);
    const auto step = deltaY * (range.end - range.start) * stepShare * CurvePlot::stepFactor (e.mods);
    attachment->setValueAsCompleteGesture (range.clamp (valueFor (column) + step));
}

bool EnvelopeCurveEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key to the parent components.
    if (dragHandle != none || selectedHandle == none)
        return false;

    const auto code = key.getKeyCode();
    const auto horizontal = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;
    const auto vertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    if (! horizontal && ! vertical)
        return false;

    const auto direction = code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey ? 1 : -1;
    const auto factor = CurvePlot::stepFactor (key.getModifiers());

    // Only the decay's end has a vertical value. With another handle selected, up and down are not
    // consumed.
    if (vertical)
        return selectedHandle == decayEnd && nudge (sustainColumn, direction, factor);

    return nudge (timeColumnOf (selectedHandle), direction, factor);
}

//==============================================================================
void EnvelopeCurveEditor::paint (juce::Graphics& g)
{
    const auto p = computeCurvePoints();

    // The path is a member that is emptied and refilled on each paint, so it must be cleared
    // before the first point.
    curvePath.clear();
    curvePath.startNewSubPath (p.start);
    curvePath.lineTo (p.peak);
    addEasedSegment (curvePath, p.peak, p.decayEnd);
    curvePath.lineTo (p.sustainEnd);
    addEasedSegment (curvePath, p.sustainEnd, p.releaseEnd);
    CurvePlot::strokeCurve (g, curvePath);

    // A dragged handle is never also passed as hovered, so drawHandle gets at most one of the two
    // states.
    const auto marker = [&] (Handle h, juce::Point<float> at) { CurvePlot::drawHandle (g, at, dragHandle == h, dragHandle != h && hoverHandle == h); };
    marker (peak, p.peak);
    marker (decayEnd, p.decayEnd);
    // The end of the sustain looks like a handle at rest, but it has no Handle value and cannot be
    // grabbed.
    CurvePlot::drawHandle (g, p.sustainEnd, false, false);
    marker (releaseEnd, p.releaseEnd);

    g.setFont (tagFont);
    g.setColour (CurvePlot::tagColour());
    for (int column = 0; column < columns; ++column)
        g.drawText (tags[column], tagAreas[static_cast<size_t> (column)], juce::Justification::centredLeft, false);
}

void EnvelopeCurveEditor::resized()
{
    const auto rowY = getHeight() - textRowHeight;
    const auto colW = CurvePlot::columnWidth (getWidth(), columns);
    // In a very narrow component the tag takes the whole column and the label's width becomes 0,
    // not negative.
    const auto tagW = std::min (colW, tagWidth);
    for (int column = 0; column < columns; ++column)
    {
        // With columns 60 wide, the third starts at 6 + 2 × 60 = 126; its tag takes 10 and its
        // label runs from 136 for 50.
        const auto x = inset + column * colW;
        tagAreas[static_cast<size_t> (column)] = { x, rowY, tagW, textRowHeight };
        labelFor (column).setBounds (x + tagW, rowY, colW - tagW, textRowHeight);
    }
}

//==============================================================================
void EnvelopeCurveEditor::setUpValueLabel (juce::Label& label)
{
    // Editing starts on a double click, not a single one, and losing the focus keeps the typed
    // text instead of discarding it.
    label.setEditable (false, true, false);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (labelFont);
    label.setBorderSize ({ 0, 0, 0, 0 });
    label.setLookAndFeel (&valueLabelLookAndFeel);
    label.setColour (juce::Label::textColourId, CurvePlot::valueColour (false));
    label.setColour (juce::Label::textWhenEditingColourId, CurvePlot::lightColour());
    label.setColour (juce::Label::backgroundColourId, {});
    label.setColour (juce::Label::outlineColourId, {});
    label.setColour (juce::Label::backgroundWhenEditingColourId, {});
    label.setColour (juce::Label::outlineWhenEditingColourId, HousePalette::at (HousePalette::Role::amber, editingOutlineAlpha));
    label.setMouseCursor (juce::MouseCursor::IBeamCursor);
    // A label makes a new text editor for each edit, so the styling is applied every time one
    // opens. The captured label is a member and lives as long as its callback's owner.
    label.onEditorShow = [this, &label] { styleTextEditor (label); };
    addAndMakeVisible (label);
}

void EnvelopeCurveEditor::styleTextEditor (juce::Label& label)
{
    auto* editor = label.getCurrentTextEditor();
    if (editor == nullptr)
        return;

    const auto light = CurvePlot::lightColour();
    editor->setColour (juce::TextEditor::textColourId, light);
    editor->setColour (juce::TextEditor::backgroundColourId, {});
    editor->setColour (juce::TextEditor::outlineColourId, {});
    editor->setColour (juce::TextEditor::focusedOutlineColourId, {});
    editor->setColour (juce::TextEditor::highlightColourId, HousePalette::at (HousePalette::Role::amber, selectionAlpha));
    editor->setColour (juce::TextEditor::highlightedTextColourId, light);
    editor->setColour (juce::CaretComponent::caretColourId, CurvePlot::amberColour());
    editor->setIndents (editorLeftIndent, 0);
    editor->setBorder ({ 0, 0, 0, 0 });
    // The colours and font set on an editor apply to text inserted later, so the text already in
    // it has to be restyled explicitly, here and in the next line.
    editor->applyFontToAllText (CurvePlot::textFont());
    editor->applyColourToAllText (light);
    editor->setJustification (juce::Justification::centredLeft);
    // With everything selected, the first typed character replaces the old value.
    editor->selectAll();
}

void EnvelopeCurveEditor::updateLabelHighlight()
{
    // The drag comes first, because the handle under the mouse may not be the one being dragged.
    // The decay and sustain labels light up together, as one handle moves both.
    const auto active = dragHandle != none ? dragHandle : hoverHandle;
    attackLabel.setColour (juce::Label::textColourId, CurvePlot::valueColour (active == peak));
    decayLabel.setColour (juce::Label::textColourId, CurvePlot::valueColour (active == decayEnd));
    sustainLabel.setColour (juce::Label::textColourId, CurvePlot::valueColour (active == decayEnd));
    releaseLabel.setColour (juce::Label::textColourId, CurvePlot::valueColour (active == releaseEnd));
}

void EnvelopeCurveEditor::labelEdited (int column)
{
    if (auto* attachment = attachmentFor (column))
    {
        const auto text = labelFor (column).getText();
        const auto current = valueFor (column);
        // The current value is the fallback, so emptying the label leaves the parameter as it is.
        const auto typed = column == sustainColumn ? parseLevel (text, current) : parseTime (text, current);
        // The parsers do not limit their result, so the clamp here is what keeps typed values such
        // as "-5" or "900%" within the range.
        attachment->setValueAsCompleteGesture (rangeFor (column).clamp (typed));
    }
    // The value as it now stands, in its own form, also when the typed text changed nothing.
    showValue (column);
}
