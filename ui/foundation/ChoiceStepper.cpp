/*
 * Steps through a row of choices by click or wheel and draws the current one between two arrows
 * that glow under the mouse. Clicks and wheel movement both end in step, which works out the
 * wrapped index. In parameter form the new index goes out through the attachment and returns
 * through showValue, so the parameter stays the source of truth; in list form step stores it and
 * tells the setter. Painting, clicks and hovering share the two zones that resized computes.
 */
#include "ChoiceStepper.h"

#include "HouseFonts.h"
#include "HousePalette.h"
#include "IconsAndGrain.h"

#include <cmath>

ChoiceStepper::ChoiceStepper (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
{
    setUpGlows();
    // An unknown ID and a parameter of another type both end as null here; numChoices is then 0
    // and step returns early.
    parameter = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (parameterID));
    if (parameter != nullptr)
    {
        attachment = std::make_unique<juce::ParameterAttachment> (
            *parameter, [this] (float v) { showValue (v); },
            state.undoManager);
        // Runs showValue with the current value, which needs parameter already set because the
        // clamp reads its choice count.
        attachment->sendInitialUpdate();
    }
}

ChoiceStepper::ChoiceStepper (juce::StringArray texts, std::function<int()> getter, std::function<void (int)> setter)
    : choices (std::move (texts)), indexGetter (std::move (getter)), indexSetter (std::move (setter)), listMode (true)
{
    setUpGlows();
    if (indexGetter)
        index = juce::jlimit (0, std::max (choices.size(), 1) - 1, indexGetter());
}

ChoiceStepper::~ChoiceStepper() = default;

void ChoiceStepper::setUpGlows()
{
    font = houseFont (fontHeight);
    leftGlow.onChange = [this] { repaintZone (leftZone); };
    rightGlow.onChange = [this] { repaintZone (rightZone); };
}

void ChoiceStepper::repaintZone (juce::Rectangle<int> zone)
{
    const auto area = zone.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

int ChoiceStepper::numChoices() const
{
    if (listMode)
        return choices.size();
    return parameter != nullptr ? parameter->choices.size() : 0;
}

void ChoiceStepper::showValue (float value)
{
    const auto n = numChoices();
    // The value is the choice index as a float. With no choices the upper limit is still 0, so the
    // clamp range stays valid.
    const auto newIndex = juce::jlimit (0, std::max (n, 1) - 1, juce::roundToInt (value));
    if (newIndex != index)
    {
        index = newIndex;
        repaint();
    }
}

void ChoiceStepper::setIndex (int newIndex)
{
    if (! listMode)
        return;
    // isSelectable is not asked here, so the owner can show an entry that stepping would pass
    // over.
    newIndex = juce::jlimit (0, std::max (choices.size(), 1) - 1, newIndex);
    if (newIndex != index)
    {
        index = newIndex;
        repaint();
    }
}

juce::String ChoiceStepper::shownText() const
{
    if (listMode)
        return choices[index].toLowerCase(); // empty out of range
    if (parameter == nullptr || index < 0 || index >= parameter->choices.size())
        return {};
    return parameter->choices[index].toLowerCase();
}

void ChoiceStepper::step (int direction)
{
    const auto n = numChoices();
    if (n < 1)
        return;
    // Adding n keeps the dividend from going negative: with 4 choices, stepping back from 0 gives
    // (4 + 0 - 1) % 4 = 3.
    auto newIndex = (n + index + direction) % n;
    if (listMode && isSelectable)
    {
        // At most n - 1 further moves, so the search ends back at the starting entry: with 3
        // choices from 0 going forward it tries 1, 2, then 0.
        for (int passed = 1; passed < n && ! isSelectable (newIndex); ++passed)
            newIndex = (n + newIndex + direction) % n;
        if (! isSelectable (newIndex))
            return; // nothing to step to
    }
    if (! listMode)
    {
        // index is left alone here; showValue updates it once the parameter has changed.
        if (attachment != nullptr)
            attachment->setValueAsCompleteGesture (static_cast<float> (newIndex));
        return;
    }
    // Stored before the setter runs, so a setter that reads the stepper back sees the new choice.
    index = newIndex;
    if (indexSetter)
        indexSetter (index);
    repaint();
}

void ChoiceStepper::resized()
{
    const auto w = getWidth(), h = getHeight();
    // A width of 100 gives zones of 33 at x 0 and x 67, leaving 34 between them.
    const auto a = std::max (w / 3, 0);
    leftZone = { 0, 0, a, h };
    rightZone = { w - a, 0, a, h };
}

void ChoiceStepper::paint (juce::Graphics& g)
{
    g.setFont (font);
    const auto rest = HousePalette::colourOf (HousePalette::Role::stepperArrow);
    const auto drawArrow = [&] (juce::Rectangle<int> zone, IconId icon, const HoverAnimator& glow) {
        const auto centre = zone.toFloat().getCentre();
        drawIcon (g, icon, rest.interpolatedWith (HousePalette::colourOf (HousePalette::Role::light), glow.value),
                  { centre.x - arrowSize / 2, centre.y - arrowSize / 2, arrowSize, arrowSize }, 0.0f);
    };
    drawArrow (leftZone, IconIds::prev, leftGlow);
    drawArrow (rightZone, IconIds::next, rightGlow);

    g.setColour (rest);
    g.drawText (shownText(), getLocalBounds(), juce::Justification::centred, false);
}

void ChoiceStepper::mouseDown (const juce::MouseEvent& e)
{
    if (const auto direction = clickDirection (e.getPosition(), leftZone, rightZone, getLocalBounds()); direction != 0)
        step (direction);
}

int ChoiceStepper::clickDirection (juce::Point<int> p, juce::Rectangle<int> left, juce::Rectangle<int> right, juce::Rectangle<int> strip)
{
    if (left.contains (p))
        return -1;
    if (right.contains (p))
        return 1;
    if (! strip.contains (p))
        return 0;
    // The middle belongs to the nearer arrow: in a strip 100 wide starting at 0, x 49 steps back
    // and x 50 forward.
    return p.x < strip.getX() + strip.getWidth() / 2 ? -1 : 1;
}

void ChoiceStepper::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    stepByWheel (wheelTotal, wheel, [this] (int delta) { step (delta); });
}

void ChoiceStepper::stepByWheel (float& total, const juce::MouseWheelDetails& wheel, const std::function<void (int delta)>& onStep)
{
    // A delta that is not finite would never be worked off, or would leave the total NaN for good.
    if (! std::isfinite (wheel.deltaY))
        return;
    // A huge delta is held to a bound that still steps many times: subtracting 0.25 from a float
    // far beyond it would change nothing, and the loop would never end.
    total = juce::jlimit (-maxWheelTotal, maxWheelTotal, total + (wheel.isReversed ? -wheel.deltaY : wheel.deltaY));
    // Two notches of 0.195 make 0.39, which steps once and leaves 0.14. Whichever loop runs stops
    // short of the other's threshold, so one event steps in a single direction.
    while (total >= wheelStep)
    {
        onStep (1);
        total -= wheelStep;
    }
    while (total <= -wheelStep)
    {
        onStep (-1);
        total += wheelStep;
    }
}

void ChoiceStepper::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto side = leftZone.contains (p) ? -1 : rightZone.contains (p) ? 1
                                                                          : 0;
    // Animations start only when the side changes, so moving within a zone does not restart them.
    if (side != hoverSide)
    {
        hoverSide = side;
        leftGlow.animateTo (side == -1 ? 1.0f : 0.0f);
        rightGlow.animateTo (side == 1 ? 1.0f : 0.0f);
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ChoiceStepper::mouseExit (const juce::MouseEvent&)
{
    if (hoverSide != 0)
    {
        hoverSide = 0;
        leftGlow.animateTo (0.0f);
        rightGlow.animateTo (0.0f);
    }
}
