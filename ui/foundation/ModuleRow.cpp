/*
 * Lays out, paints and handles the mouse for one row with a main control and optional fold-out
 * details. resized() turns the row's size into zones, and paint(), mouseDown() and mouseMove()
 * work from those stored zones, so they follow the last layout. A chevron click runs
 * setExpanded(), which shows or hides the details and starts the fade, then onExpandToggled tells
 * the owner. Detail bounds are computed while the row is expanded, so the owner has to resize the
 * row after a toggle. The two animators drive the chevron's colour, its turn and the details'
 * alpha through callbacks installed by setUp().
 */
#include "ModuleRow.h"

#include "HouseFonts.h"
#include "IconsAndGrain.h"
#include "InkDrawing.h"
#include "TollvaneLookAndFeel.h"

namespace
{
    constexpr int pad = 8, compactPad = 1;
    constexpr int chevronWidth = 14;
    constexpr int chevronHit = 28;
    constexpr int labelIndent = 22;
    constexpr int stepperGap = 8;
    constexpr int detailHeight = 26;
    constexpr float chevronIcon = 10.0f;
    constexpr float quarterTurn = 1.5707964f;
    constexpr float ruleRise = 1.0f + 4.1f;
    constexpr float dotSize = 6.0f;
    constexpr float labelFontHeight = 11.0f;
    constexpr float captionFontHeight = 10.0f;
    const InkStrokeStyle ruleStyle { 1.2f, 1.0f, false, false, 1.0f, false };

    const juce::Colour lightText = HousePalette::colourOf (HousePalette::Role::light);
}

ModuleRow::ModuleRow (juce::AudioProcessorValueTreeState& tree, Kind kind, const juce::String& parameterID,
                      const juce::String& rowLabel, const juce::String& onParameterID, const juce::String& modeParameterID)
    : parameters (tree), label (rowLabel.toLowerCase())
{
    if (kind == Kind::fillSlider)
    {
        // The slider gets the label in its original case and shows it itself; the row's own
        // lower-case copy is drawn for steppers.
        mainSlider = std::make_unique<FillSlider> (parameters, parameterID, rowLabel, onParameterID, modeParameterID);
        addAndMakeVisible (*mainSlider);
    }
    else
    {
        mainStepper = std::make_unique<ChoiceStepper> (parameters, parameterID);
        addAndMakeVisible (*mainStepper);
    }
    setUp();
}

ModuleRow::ModuleRow (juce::AudioProcessorValueTreeState& tree, const juce::String& rowLabel, juce::StringArray texts,
                      std::function<int()> getter, std::function<void (int)> setter)
    : parameters (tree), label (rowLabel.toLowerCase())
{
    mainStepper = std::make_unique<ChoiceStepper> (std::move (texts), std::move (getter), std::move (setter));
    addAndMakeVisible (*mainStepper);
    setUp();
}

ModuleRow::~ModuleRow()
{
    // Details go last to first, then the main control, while the row they are children of is still
    // whole.
    while (! details.empty())
        details.pop_back();
    mainStepper.reset();
    mainSlider.reset();
}

void ModuleRow::setUp()
{
    labelFont = houseFont (labelFontHeight).withExtraKerningFactor (houseLetterSpacing);
    captionFont = houseFont (captionFontHeight);
    chevronGlow.onChange = [this] { repaintZone (chevronZone); };
    expandFade.onChange = [this] {
        repaintZone (chevronZone);
        // On collapse the details are already hidden, so the fade back to 0 just turns the chevron
        // and must leave their alpha at the 1 that setExpanded() restored.
        if (expanded)
            for (auto& d : details)
                d->setAlpha (expandFade.value);
    };
}

void ModuleRow::repaintZone (juce::Rectangle<int> zone)
{
    // Before the first layout the zone is empty, and then no repaint is requested.
    const auto area = zone.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void ModuleRow::addDetailSlider (const juce::String& parameterID, const juce::String& detailLabel, bool showsDot)
{
    auto slider = std::make_unique<FillSlider> (parameters, parameterID, detailLabel, juce::String(), juce::String());
    // The flag changes after the slider was built, so its layout and drawing have to be redone by
    // hand.
    if (slider->showsDot != showsDot)
    {
        slider->showsDot = showsDot;
        slider->resized();
        slider->repaint();
    }
    slider->setTooltip (getTooltip());
    // Added hidden even if the row is open, and setExpanded() returns early on an unchanged state,
    // so add details before expanding.
    addChildComponent (*slider);
    details.push_back (std::move (slider));
}

void ModuleRow::addDetailChoice (const juce::String& parameterID)
{
    auto stepper = std::make_unique<ChoiceStepper> (parameters, parameterID);
    addChildComponent (*stepper);
    details.push_back (std::move (stepper));
}

void ModuleRow::setExpanded (bool shouldBeExpanded)
{
    if (shouldBeExpanded == expanded)
        return;
    expanded = shouldBeExpanded;
    for (auto& d : details)
    {
        // Starting from the fade's present value lets a row reopened halfway through its collapse
        // carry on from there instead of jumping to transparent.
        d->setAlpha (expanded ? expandFade.value : 1.0f);
        d->setVisible (expanded);
    }
    expandFade.animateTo (expanded ? 1.0f : 0.0f);
    repaint();
}

void ModuleRow::makeCompact()
{
    // Compact is one-way: nothing here sets it back, and a second call does nothing.
    if (compact)
        return;
    compact = true;
    if (mainSlider != nullptr && ! mainSlider->rowStyle)
    {
        mainSlider->rowStyle = true;
        mainSlider->resized();
        mainSlider->repaint();
    }
    resized();
    repaint();
}

void ModuleRow::setRowTooltip (const juce::String& text)
{
    setTooltip (text);
    if (mainSlider != nullptr)
        mainSlider->setTooltip (text);
    if (mainStepper != nullptr)
        mainStepper->setTooltip (text);
    // Details are held as plain components, so the cast finds those that accept a tooltip and
    // skips the rest.
    for (auto& d : details)
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (d.get()))
            client->setTooltip (text);
}

std::vector<HitAreaSource::Area> ModuleRow::hitAreas() const
{
    // Without details no chevron is drawn or clickable, so none is reported.
    if (details.empty())
        return {};
    return { { "chevron", chevronHitArea } };
}

void ModuleRow::resized()
{
    const auto w = std::max (getWidth(), 0);
    const auto h = getHeight();
    const auto top = compact ? compactPad : pad;
    // The first line takes at most its nominal height and whatever is left goes to the details.
    // Both styles give a 26-pixel control: 42 − 2 · 8 and 28 − 2 · 1.
    const auto lineH = std::min (h, compact ? compactRowHeight : rowHeight);
    const auto ctrlH = std::max (lineH - 2 * top, 0);

    const auto chevW = std::min (w, chevronWidth);
    const auto mainW = w - chevW;
    chevronZone = { mainW, top, chevW, ctrlH };
    // Grows the click target to 28 pixels in height: with a 26-pixel control m is 1. Sideways it
    // reaches 7 pixels into the main area and 7 past the row's right edge.
    const auto m = std::max ((chevronHit - ctrlH) / 2, 0);
    chevronHitArea = { mainW - 7, top - m, chevW + 14, ctrlH + 2 * m };
    mainArea = { 0, top, mainW, ctrlH };

    if (mainSlider != nullptr)
    {
        mainSlider->setBounds (mainArea);
        labelArea = {};
    }
    else if (mainStepper != nullptr)
    {
        // Label on the left half, stepper on the right; mouseDown() splits its clicks at the same
        // midpoint.
        const auto half = mainW / 2;
        labelArea = { labelIndent, top, std::max (half - labelIndent, 0), ctrlH };
        mainStepper->setBounds (half, top, std::max (mainW - half - stepperGap, 0), ctrlH);
    }

    // Cleared first so that a collapsed row keeps no caption zone from its expanded state.
    captionArea = {};
    if (! expanded || details.empty())
        return;

    // Until the owner has made the row taller, h − lineH is 0 and the details get no height. At 76
    // pixels, 34 remain and 26 are used.
    const auto detailH = std::min (h - lineH, detailHeight);
    const auto indent = compact ? std::min (mainW, detailGap) : 0;
    auto avail = mainW - indent;
    auto x = indent;
    if (detailCaption.isNotEmpty())
    {
        // The caption takes the right half, less a gap, and the details share the left. With 300
        // pixels available and no indent, the caption starts at 166 and is 134 wide, leaving 150
        // for the controls.
        const auto half = avail / 2;
        captionArea = { indent + avail - half + detailGap, lineH, std::max (half - detailGap, 0), detailH };
        avail -= half;
    }
    const auto n = static_cast<int> (details.size());
    // Equal cells with gaps between them but none after the last: 300 pixels and two details give
    // (300 − 32 + 16) / 2 = 142, placed at 0 and 158. The early return above keeps n from being 0.
    const auto cell = (avail - detailGap * n + detailGap) / n;
    for (auto& d : details)
    {
        const auto cw = std::min (avail, cell);
        d->setBounds (x, lineH, cw, detailH);
        // After the last cell just the rounding remainder is left, so the gap shrinks to that and
        // avail ends at 0.
        const auto gap = std::min (avail - cw, detailGap);
        x += cw + gap;
        avail -= cw + gap;
    }
}

void ModuleRow::paint (juce::Graphics& g)
{
    // mainArea spans the label and the stepper, so one frame encloses both.
    if (! compact && mainStepper != nullptr && ! mainArea.isEmpty())
    {
        g.setColour (HousePalette::at (HousePalette::Role::ink, 0x21));
        g.drawRect (juce::Rectangle<float> (static_cast<float> (mainArea.getX()) + 0.5f, static_cast<float> (mainArea.getY()) + 0.5f,
                                            static_cast<float> (std::max (mainArea.getWidth() - 1, 0)),
                                            static_cast<float> (std::max (mainArea.getHeight() - 1, 0))),
                    1.0f);
    }

    if (mainStepper != nullptr && ! labelArea.isEmpty())
    {
        g.setFont (labelFont);
        g.setColour (compact ? HousePalette::at (HousePalette::Role::ink, 0x9e) : lightText);
        g.drawText (label, labelArea, juce::Justification::centredLeft, false);
    }

    if (compact)
    {
        if (mainStepper != nullptr && ! mainArea.isEmpty())
        {
            g.setColour (lightText);
            // The 3 is half the dot's size: in a 28-pixel row the dot runs from 11 to 17, centred
            // on 14, and ends left of the label's indent.
            g.fillEllipse (8.0f, static_cast<float> (mainArea.getY() + mainArea.getHeight() / 2 - 3), dotSize, dotSize);
        }
        if (showRule)
        {
            g.setColour (HousePalette::at (HousePalette::Role::ink, 0x4c));
            // Measured from the full height, so in an expanded row the rule lies below the
            // details. The label's hash is the same on each repaint.
            const auto y = static_cast<float> (getHeight()) - ruleRise;
            drawInkStroke (g, label.hashCode(), ruleStyle, { 0.0f, y }, { static_cast<float> (getWidth()), y });
        }
    }

    if (expanded && ! captionArea.isEmpty())
    {
        g.setFont (captionFont);
        g.setColour (HousePalette::at (HousePalette::Role::ink, 0x47));
        g.drawText (detailCaption, captionArea, juce::Justification::centredLeft, false);
    }

    if (! details.empty() && ! chevronZone.isEmpty())
    {
        // The glow blends the colour while the expand fade turns the icon, from no rotation when
        // closed to a quarter turn when open.
        const auto colour = HousePalette::at (HousePalette::Role::ink, 0x8c).interpolatedWith (lightText, chevronGlow.value);
        const auto centre = chevronZone.toFloat().getCentre();
        drawIcon (g, IconIds::next, colour,
                  { centre.x - chevronIcon / 2, centre.y - chevronIcon / 2, chevronIcon, chevronIcon },
                  expandFade.value * quarterTurn);
    }
}

void ModuleRow::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The chevron is tested first because its hit area overlaps the main area; otherwise a click
    // in the shared strip would step the stepper.
    if (! details.empty() && chevronHitArea.contains (p))
    {
        // The state changes before the callback, so the owner reads the new `expanded` when it
        // works out the row's height.
        setExpanded (! expanded);
        if (onExpandToggled)
            onExpandToggled (this);
        return;
    }
    if (mainStepper != nullptr && mainArea.contains (p))
        mainStepper->step (p.x < mainArea.getX() + mainArea.getWidth() / 2 ? -1 : 1);
}

void ModuleRow::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto hover = ! details.empty() && chevronHitArea.contains (p);
    // Mouse moves arrive continuously; the animation is started just when the pointer crosses the
    // edge of the hit area.
    if (hover != chevronHover)
    {
        chevronHover = hover;
        chevronGlow.animateTo (hover ? 1.0f : 0.0f);
    }
    const auto pointing = hover || (mainStepper != nullptr && mainArea.contains (p));
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ModuleRow::mouseExit (const juce::MouseEvent&)
{
    // Once the pointer has left the row no further move arrives to end the glow, so it is ended
    // here.
    if (chevronHover)
    {
        chevronHover = false;
        chevronGlow.animateTo (0.0f);
    }
}
