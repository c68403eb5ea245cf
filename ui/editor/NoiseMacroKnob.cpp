/*
 * Lets one knob position serve three noises, each with its own level parameter, and switches
 * between them from a strip below. The type parameter is the source of truth: a step writes it
 * through the attachment, whose callback runs typeChanged to set currentType, show the matching
 * knob and hide the others. Before that, the step carries the present level over to the next noise
 * and sets the rest to zero. Turning up a noise also turns on its switch, both after a step and
 * when a knob reports an active readout. Hover animators and type changes repaint the strip alone.
 */
#include "ui/editor/NoiseMacroKnob.h"

#include "ui/foundation/ChoiceStepper.h"
#include "ui/foundation/HouseFonts.h"
#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/ParameterHistory.h"
#include "ui/foundation/ValueTexts.h"

namespace
{
    using HousePalette::colourOf;
    using HousePalette::Role;

    constexpr const char* tooltipText = "noise character: vinyl / tape / room - click the arrows or scroll to switch";
    constexpr const char* knobTooltips[] = {
        "vinyl noise: the record's surface - crackle, dust and rumble",
        "cassette hiss - bright, and breathing slowly like real tape",
        "room air: the noise floor of the space the piano sits in",
    };
    constexpr const char* knobLabel = "noise";
    constexpr const char* typeParameterID = ParameterIDs::noiseType;

    constexpr int stepperHeight = 18;
    constexpr int minArrowWidth = 28;
    constexpr float arrowSize = 10.0f;
    constexpr float labelFontHeight = 12.5f;
    constexpr int nameRevealOrder = 20;
    // Compared with normalised values, so levels that already match get no gesture.
    constexpr float levelTolerance = 0.0001f;
    // At or below this normalised level a step leaves the new noise's switch as it is.
    constexpr float audibleLevel = 0.001f;
}

NoiseMacroKnob::NoiseMacroKnob (juce::AudioProcessorValueTreeState& tree)
    : parameters (tree),
      vinylKnob (tree, noiseLevelIDs[vinyl], knobLabel, knobTooltips[vinyl], KnobComponent::amberAccent),
      tapeKnob (tree, noiseLevelIDs[tape], knobLabel, knobTooltips[tape], KnobComponent::amberAccent),
      roomKnob (tree, noiseLevelIDs[room], knobLabel, knobTooltips[room], KnobComponent::amberAccent)
{
    vinylKnob.setName ("vinylKnob");
    tapeKnob.setName ("tapeKnob");
    roomKnob.setName ("roomKnob");
    for (auto* k : knobs)
        addAndMakeVisible (k);
    setTooltip (tooltipText);
    labelFont = houseFont (labelFontHeight);

    prevHover.onChange = [this] { repaintLabel(); };
    nextHover.onChange = [this] { repaintLabel(); };

    if (auto* p = parameters.getParameter (typeParameterID))
    {
        typeAttachment = std::make_unique<juce::ParameterAttachment> (
            *p, [this] (float v) { typeChanged (v); }, parameters.undoManager);
        typeAttachment->sendInitialUpdate();
    }
    else
    {
        // Without a type parameter no callback will ever choose a knob, so the visibility is set
        // here from currentType.
        for (int t = 0; t < typeCount; ++t)
            knobs[static_cast<size_t> (t)]->setVisible (t == currentType);
        repaintLabel();
    }
}

NoiseMacroKnob::~NoiseMacroKnob()
{
    // Goes first, so no parameter callback can reach the knobs while they are being destroyed. The
    // timers are stopped for the same reason: their callbacks capture this.
    typeAttachment.reset();
    prevHover.stopTimer();
    nextHover.stopTimer();
}

// The strip holds both arrows and the name, and hovering an arrow tints the name too, so one area
// serves all three. Before the first layout it is empty and nothing is repainted.
void NoiseMacroKnob::repaintLabel()
{
    const auto area = labelArea.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void NoiseMacroKnob::typeChanged (float value)
{
    // The attachment delivers the parameter's real value, not the normalised one. Rounding and
    // clamping keep it a valid index for the knobs and for the name drawn in paint: 1.6 becomes 2,
    // and so does 7 with three types.
    const auto idx = juce::jlimit (0, typeCount - 1, juce::roundToInt (value));
    if (idx == currentType && knobs[static_cast<size_t> (idx)]->isVisible())
        return;
    currentType = idx;
    for (int t = 0; t < typeCount; ++t)
        knobs[static_cast<size_t> (t)]->setVisible (t == idx);
    repaintLabel();
}

// Takes a normalised value from 0 to 1. The begin and end calls have to stay paired, since hosts
// use them to bracket an automation edit.
void NoiseMacroKnob::setParameterInGesture (juce::RangedAudioParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

void NoiseMacroKnob::switchOn (int type)
{
    // Writes only when the switch is off, so repeated calls during a drag do not produce a stream
    // of gestures. A missing parameter is passed over.
    if (auto* on = parameters.getParameter (noiseSwitchIDs[type]); on != nullptr && on->getValue() < 0.5f)
        setParameterInGesture (*on, 1.0f);
}

void NoiseMacroKnob::setReadoutSink (ReadoutSink sink)
{
    // Each knob's callback holds its own copy of the sink but reads currentType when it fires. The
    // switch is turned on even when the sink is empty, so this has to be called for knob turns to
    // have that effect.
    for (auto* k : knobs)
        k->readoutSink = [this, sink] (const juce::String& label, const juce::String& value, bool active) {
            if (active)
                switchOn (currentType);
            if (sink)
                sink (label, value, active);
        };
}

void NoiseMacroKnob::setNameAlpha (float alpha)
{
    // Stored as given; the range is enforced when painting.
    if (floatsApproximatelyEqual (alpha, nameAlpha))
        return;
    nameAlpha = alpha;
    repaintLabel();
}

void NoiseMacroKnob::stepNoiseType (int delta)
{
    // Leaves before any level is touched, so levels cannot move while the type stays put.
    if (typeAttachment == nullptr)
        return;

    // The levels, the character and the switch move as one step of the history.
    ParameterHistory::beginStep (parameters);
    // Wraps in both directions. Adding typeCount offsets a negative remainder: with three types,
    // -1 from type 0 gives (0 - 1 + 3) % 3 = 2, and -4 gives the same.
    const auto next = (currentType + delta % typeCount + typeCount) % typeCount;
    auto* current = parameters.getParameter (noiseLevelIDs[juce::jlimit (0, typeCount - 1, currentType)]);
    // Read before the loop, which sets this very parameter to zero.
    const auto level = current != nullptr ? current->getValue() : 0.0f;

    // Visits all types, so a level left up on a noise that was not showing is cleared too. From
    // 0.6 on type 0, a step of 1 leaves 0, 0.6 and 0.
    for (int t = 0; t < typeCount; ++t)
        if (auto* p = parameters.getParameter (noiseLevelIDs[t]))
            if (const auto target = t == next ? level : 0.0f; std::abs (p->getValue() - target) > levelTolerance)
                setParameterInGesture (*p, target);

    // On the message thread the attachment calls typeChanged before this returns, so currentType
    // is already the new type below.
    typeAttachment->setValueAsCompleteGesture (static_cast<float> (next));

    if (level > audibleLevel)
        switchOn (currentType);
}

//==============================================================================
void NoiseMacroKnob::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // A control shorter than the strip gives it the full height and leaves the knobs none.
    const auto lh = std::min (h, stepperHeight);
    for (auto* k : knobs)
        k->setBounds (0, 0, w, h - lh);
    labelArea = { 0, h - lh, w, lh };
    // At 120 wide each arrow takes 40. At 60 the minimum of 28 applies, and below 56 the two areas
    // overlap.
    const auto aw = std::max (w / 3, minArrowWidth);
    prevArea = { 0, h - lh, aw, lh };
    nextArea = { w - aw, h - lh, aw, lh };
}

std::vector<HitAreaSource::Area> NoiseMacroKnob::hitAreas() const
{
    return { { "prev", prevArea }, { "next", nextArea } };
}

void NoiseMacroKnob::mouseDown (const juce::MouseEvent& e)
{
    // Only the stepper strip reaches the control: the showing knob takes the presses above it.
    if (const auto delta = ChoiceStepper::clickDirection (e.getPosition(), prevArea, nextArea, labelArea); delta != 0)
        stepNoiseType (delta);
}

void NoiseMacroKnob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The accumulator is a member, so what it holds lasts from one wheel event to the next.
    ChoiceStepper::stepByWheel (wheelAccumulator, wheel, [this] (int delta) { stepNoiseType (delta); });
}

void NoiseMacroKnob::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The left arrow is tested first and wins where the areas overlap.
    const std::int8_t side = prevArea.contains (p) ? -1 : nextArea.contains (p) ? 1
                                                                                : 0;
    if (side == hoverSide)
        return;
    hoverSide = side;
    setMouseCursor (side != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    prevHover.animateTo (side == -1 ? 1.0f : 0.0f);
    nextHover.animateTo (side == 1 ? 1.0f : 0.0f);
}

void NoiseMacroKnob::mouseExit (const juce::MouseEvent&)
{
    if (hoverSide == 0)
        return;
    // Cleared so that coming back over the same arrow is seen as a change.
    hoverSide = 0;
    prevHover.animateTo (0.0f);
    nextHover.animateTo (0.0f);
}

void NoiseMacroKnob::paint (juce::Graphics& g)
{
    g.setFont (labelFont);
    // A negative revealOrder means no fade-in. Otherwise the arrows follow the control's own
    // order, while the name has a fixed one and can appear at another moment.
    const auto fa = revealOrder < 0 ? 1.0f : revealAlpha (revealOrder);
    const auto fn = revealOrder < 0 ? 1.0f : revealAlpha (nameRevealOrder);

    const auto drawArrow = [&] (IconId icon, const HoverAnimator& hover, juce::Rectangle<int> box) {
        const auto colour = withAlphaScaled (colourOf (Role::valueHover).interpolatedWith (colourOf (Role::labelHover), hover.value), fa);
        drawIcon (g, icon, colour, juce::Rectangle<float> (arrowSize, arrowSize).withCentre (box.toFloat().getCentre()), 0.0f);
    };
    drawArrow (IconIds::prev, prevHover, prevArea);
    drawArrow (IconIds::next, nextHover, nextArea);

    const auto base = HousePalette::at (Role::ink, juce::jlimit (0.0f, 1.0f, nameAlpha) * 255.0f);
    // The stronger of the two hovers counts, so pointing at either arrow lifts the name from its
    // resting strength to the hover colour.
    const auto colour = withAlphaScaled (base.interpolatedWith (colourOf (Role::valueHover), std::max (prevHover.value, nextHover.value)), fn);
    g.setColour (colour);
    g.drawText (noiseTypeNames[currentType], labelArea, juce::Justification::centred, false);
}
