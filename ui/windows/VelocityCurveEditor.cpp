/*
 * Lets the user bend a curve with one handle and keeps that handle tied to two parameters. The
 * fields handleX and handleY, both on a 0 to 1 scale, are what painting, hit testing and the
 * readout work from. The attachments' callbacks write them when a parameter changes, and edits by
 * mouse, wheel, keys or menu go out through the same attachments. A drag holds a gesture open on
 * each axis from mouseDown until endDrag, and the wheel and arrow keys are ignored while it runs.
 */
#include "ui/windows/VelocityCurveEditor.h"

#include "core/ParameterIDs.h"
#include "ui/foundation/KnobComponent.h"
#include "ui/foundation/TollvaneLookAndFeel.h"

#include <cmath>

namespace
{
    using CurvePlot::inset;
    using CurvePlot::textRowHeight;

    constexpr float midiScale = 127.0f;
    constexpr float straight = 0.5f;
    // A drag keeps the handle just off the left and right edges, so "in" reads from 1 (0.01 × 127
    // = 1.27) to 126 (0.99 × 127 = 125.73) while dragging. The vertical axis uses its full range.
    constexpr float dragMinX = 0.01f;
    constexpr float dragMaxX = 0.99f;
    constexpr float wheelScale = 0.02f;
    constexpr float keyStep = 0.02f;
    // Wheel movements smaller than this are dropped, so they do not open a gesture for a change
    // nobody could see.
    constexpr float smallestWheelStep = 1.0e-6f;

    constexpr float diagonalWidth = 1.0f;
    // Lengths alternate between drawn and skipped: 3 units of line, then 5 of gap. JUCE expects an
    // even number of entries here.
    constexpr float diagonalDashes[] = { 3.0f, 5.0f };
    constexpr juce::uint8 diagonalAlpha = 0x2e;

    constexpr int tagWidth = 22;

    // The menu's shapes, as handle positions.
    struct Shape
    {
        // Doubles as the popup menu's item ID. The IDs start at 1 because JUCE reserves 0 for a
        // menu dismissed without a choice.
        VelocityCurveEditor::MenuItem item;
        const char* text;
        float x, y;
    };
    // clang-format off
    constexpr Shape shapes[] = {
        { VelocityCurveEditor::straightItem, "straight",                 straight, straight },
        { VelocityCurveEditor::liftItem,     "lift the soft notes",      0.35f,    0.6f },
        { VelocityCurveEditor::holdBackItem, "hold the soft notes back", 0.65f,    0.4f },
    };
    // clang-format on
}

VelocityCurveEditor::VelocityCurveEditor (juce::AudioProcessorValueTreeState& parameters)
    : tree (parameters), labelFont (CurvePlot::textFont()), valueFont (CurvePlot::textFont())
{
    setWantsKeyboardFocus (true);

    // The callback is the way back from the parameter: automation, undo and this editor's own
    // edits all arrive here and refresh the field that paint reads.
    attachmentX = CurvePlot::makeAttachment (tree, ParameterIDs::velCurveHandleX, [this] (float v) {
        handleX = v;
        repaint();
    });
    attachmentY = CurvePlot::makeAttachment (tree, ParameterIDs::velCurveHandleY, [this] (float v) {
        handleY = v;
        repaint();
    });
    // Pulls in the parameters' current values once both attachments exist. An axis without an
    // attachment stays at its default of 0.5.
    for (auto* a : { attachmentX.get(), attachmentY.get() })
        if (a != nullptr)
            a->sendInitialUpdate();
}

VelocityCurveEditor::~VelocityCurveEditor()
{
    // Removed in the middle of a drag: the host must not be left with open gestures.
    endDrag();
    // Dropped while the component is still whole, because the callbacks write to its fields and
    // call repaint.
    attachmentY.reset();
    attachmentX.reset();
}

//==============================================================================
juce::Point<float> VelocityCurveEditor::handlePosition() const
{
    const auto plot = CurvePlot::plotArea (getWidth(), getHeight());
    // The vertical axis is flipped, since screen y grows downwards: handleY = 1 lies on the plot's
    // top edge. In a plot 200 wide, handleX = 0.25 lies 50 to the right of the left edge.
    return { plot.getX() + handleX * plot.getWidth(), plot.getBottom() - handleY * plot.getHeight() };
}

int VelocityCurveEditor::inValue() const
{
    // The lift shape at 0.35, 0.6 reads 44 in and 76 out (44.45 and 76.2 rounded). The straight
    // shape gives 63.5 on both axes, which rounds to 64.
    return juce::roundToInt (handleX * midiScale);
}

int VelocityCurveEditor::outValue() const
{
    return juce::roundToInt (handleY * midiScale);
}

bool VelocityCurveEditor::isOverHandle (juce::Point<float> position) const
{
    return position.getDistanceFrom (handlePosition()) < handleHitRadius;
}

std::vector<CurvePlot::NamedArea> VelocityCurveEditor::hitAreas() const
{
    // A square of side 24 around the handle. isOverHandle tests a circle of radius 12, so the
    // corners of this box do not count as a hit.
    const auto box = juce::Rectangle<float> (2.0f * handleHitRadius, 2.0f * handleHitRadius).withCentre (handlePosition());
    return { { "handle", box.toNearestInt() }, { "plot", CurvePlot::plotArea (getWidth(), getHeight()).toNearestInt() } };
}

//==============================================================================
void VelocityCurveEditor::resetHandles()
{
    // The fields are set directly as well as through the attachments, so the handle returns to the
    // centre even on an axis that has no attachment.
    handleX = handleY = straight;
    CurvePlot::setAsGesture (attachmentX.get(), straight);
    CurvePlot::setAsGesture (attachmentY.get(), straight);
    repaint();
}

void VelocityCurveEditor::applyHandles (float x, float y)
{
    // A shape needs both axes, so nothing is applied when one is missing; otherwise the curve
    // would land halfway between two shapes.
    if (attachmentX == nullptr || attachmentY == nullptr)
        return;

    // Both gestures are open before either value changes and close only after both have, so the
    // two changes overlap as one edit. The fields are not written here; they follow through the
    // attachment callbacks.
    attachmentX->beginGesture();
    attachmentY->beginGesture();
    attachmentX->setValueAsPartOfGesture (x);
    attachmentY->setValueAsPartOfGesture (y);
    attachmentX->endGesture();
    attachmentY->endGesture();
}

juce::PopupMenu VelocityCurveEditor::makeContextMenu() const
{
    auto menu = CurvePlot::sectionMenu ("velocity curve");
    for (const auto& shape : shapes)
        menu.addItem (shape.item, shape.text);
    return menu;
}

void VelocityCurveEditor::handleMenuResult (int result)
{
    // A result that matches no shape, such as 0, changes nothing.
    for (const auto& shape : shapes)
        if (shape.item == result)
            applyHandles (shape.x, shape.y);
}

//==============================================================================
void VelocityCurveEditor::mouseMove (const juce::MouseEvent& e)
{
    // Repaints and cursor changes happen only when the pointer crosses the edge of the handle, not
    // on every move. The flag also decides whether the wheel is accepted.
    const auto over = isOverHandle (e.position);
    if (over == hovered)
        return;

    hovered = over;
    setMouseCursor (hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void VelocityCurveEditor::mouseExit (const juce::MouseEvent&)
{
    if (! hovered)
        return;

    hovered = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void VelocityCurveEditor::mouseDown (const juce::MouseEvent& e)
{
    // Tested before anything else, so a menu press neither starts a drag nor resets the handle.
    if (KnobComponent::isPopupMenuPress (e.mods))
    {
        CurvePlot::showMenu (*this, makeContextMenu(), e.getScreenPosition(), [this] (int result) { handleMenuResult (result); });
        return;
    }
    // A second press during a drag must not begin the gestures again, as endDrag closes each of
    // them only once.
    if (dragging || ! isOverHandle (e.position))
        return;

    // Returns before the drag starts, so no gesture is left open by the reset.
    if (e.mods.isAltDown())
    {
        resetHandles();
        return;
    }

    dragging = true;
    for (auto* a : { attachmentX.get(), attachmentY.get() })
        if (a != nullptr)
            a->beginGesture();
    // The press point and the handle's place at that moment are the reference for fine dragging.
    dragStartMouse = e.position;
    dragStartHandle = { handleX, handleY };
    repaint();
}

void VelocityCurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto plot = CurvePlot::plotArea (getWidth(), getHeight());
    // Without the fine modifier the handle takes the mouse's own position, so a press slightly off
    // its centre is absorbed by the first movement.
    auto p = CurvePlot::toUnit (plot, e.position);
    if (CurvePlot::isFine (e.mods))
        // Measured from the press, so letting go of the key puts the handle back under the mouse.
        p = dragStartHandle + (p - CurvePlot::toUnit (plot, dragStartMouse)) / CurvePlot::fineDragDivisor;

    handleX = juce::jlimit (dragMinX, dragMaxX, p.x);
    handleY = juce::jlimit (0.0f, 1.0f, p.y);
    if (attachmentX != nullptr)
        attachmentX->setValueAsPartOfGesture (handleX);
    if (attachmentY != nullptr)
        attachmentY->setValueAsPartOfGesture (handleY);
    repaint();
}

void VelocityCurveEditor::mouseUp (const juce::MouseEvent&)
{
    // Arrives for every release, including presses that began no drag; endDrag sorts those out by
    // the flag.
    endDrag();
    repaint();
}

void VelocityCurveEditor::endDrag()
{
    // The flag pairs each endGesture with the beginGesture in mouseDown, which makes a repeated
    // call harmless.
    if (dragging)
        for (auto* a : { attachmentX.get(), attachmentY.get() })
            if (a != nullptr)
                a->endGesture();
    dragging = false;
}

void VelocityCurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double right-click opens the menu twice; it resets nothing.
    if (! KnobComponent::isPopupMenuPress (e.mods))
        resetHandles();
}

void VelocityCurveEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel works only with the pointer on the handle, and not during a drag, whose gesture is
    // already open on this axis.
    if (dragging || ! hovered || attachmentY == nullptr)
        return;

    const auto deltaY = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    // With a step factor of 1, a deltaY of 0.5 moves the handle up by 0.01.
    const auto d = deltaY * wheelScale * CurvePlot::stepFactor (e.mods);
    if (! std::isfinite (d) || std::abs (d) < smallestWheelStep)
        return;

    attachmentY->setValueAsCompleteGesture (juce::jlimit (0.0f, 1.0f, handleY + d));
    repaint();
}

bool VelocityCurveEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning false passes the key on to the parent components.
    if (dragging)
        return false;

    // Only the key code is compared, so an arrow still counts with modifiers held; those change
    // the step size below.
    const auto code = key.getKeyCode();
    const auto horizontal = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;
    const auto vertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    auto* attachment = horizontal ? attachmentX.get() : vertical ? attachmentY.get()
                                                                 : nullptr;
    if (attachment == nullptr)
        return false;

    const auto direction = code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey ? 1.0f : -1.0f;
    const auto step = direction * keyStep * CurvePlot::stepFactor (key.getModifiers());
    // From 0.5, the right arrow at a step factor of 1 gives 0.52, and "in" goes from 64 to 66.
    attachment->setValueAsCompleteGesture (juce::jlimit (0.0f, 1.0f, (horizontal ? handleX : handleY) + step));
    repaint();
    return true;
}

//==============================================================================
void VelocityCurveEditor::paint (juce::Graphics& g)
{
    const auto plot = CurvePlot::plotArea (getWidth(), getHeight());
    const juce::Point<float> softest { plot.getX(), plot.getBottom() };
    const juce::Point<float> loudest { plot.getRight(), plot.getY() };

    juce::Path diagonal, dashed;
    diagonal.startNewSubPath (softest);
    diagonal.lineTo (loudest);
    juce::PathStrokeType (diagonalWidth, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, diagonal, diagonalDashes, static_cast<int> (std::size (diagonalDashes)));
    g.setColour (HousePalette::at (HousePalette::Role::ink, diagonalAlpha));
    g.fillPath (dashed);

    const auto handle = handlePosition();
    curvePath.clear();
    curvePath.startNewSubPath (softest);
    // The handle is the control point, so the curve is drawn towards it without generally passing
    // through it. For the lift shape at 0.35, 0.6 the curve's middle is at 0.425, 0.55, above the
    // diagonal; a handle on the diagonal gives a straight line.
    curvePath.quadraticTo (handle, loudest);
    CurvePlot::strokeCurve (g, curvePath);

    CurvePlot::drawHandle (g, handle, dragging, ! dragging && hovered);

    // The readout: "in" and "out" with their numbers, in two columns.
    const auto rowY = getHeight() - textRowHeight;
    const auto colW = CurvePlot::columnWidth (getWidth(), 2);
    // The tag never takes more than its column, so the width left for the number cannot become
    // negative.
    const auto tagW = std::min (colW, tagWidth);
    const auto valueColour = CurvePlot::valueColour (dragging || hovered);
    const auto text = [&] (const juce::String& s, const juce::Font& font, juce::Colour colour, int x, int w) {
        g.setFont (font);
        g.setColour (colour);
        g.drawText (s, x, rowY, w, textRowHeight, juce::Justification::centredLeft, false);
    };
    text ("in", labelFont, CurvePlot::tagColour(), inset, tagW);
    text (juce::String (inValue()), valueFont, valueColour, inset + tagW, colW - tagW);
    text ("out", labelFont, CurvePlot::tagColour(), inset + colW, tagW);
    text (juce::String (outValue()), valueFont, valueColour, inset + colW + tagW, colW - tagW);
}
