/*
 * Lays out, paints and wires the master gain fader, its two-row level meter and the undo and redo
 * buttons. The fader drives the gain parameter through an attachment, and with an undo manager a
 * drag first opens a history step for the buttons to walk through. Hovering or moving the fader
 * sends text to readoutSink, and the mouse and drag callbacks share the job of clearing it.
 * resized leaves meterArea behind for paint and hitAreas, so there is no meter to show until it
 * has run.
 */
#include "ui/editor/MasterOutControl.h"

#include "core/ParameterIDs.h"

#include "ui/foundation/HousePalette.h"
#include "ui/foundation/IconsAndGrain.h"
#include "ui/foundation/ParameterHistory.h"
#include "ui/foundation/ResourceLookup.h"
#include "ui/foundation/SpriteCache.h"
#include "ui/foundation/TollvaneLookAndFeel.h"
#include "ui/foundation/ValueTexts.h"

#include <cmath>

namespace
{
    const char* const gainID = ParameterIDs::masterGain;
    const char* const readoutLabel = "out";

    // The control's geometry in design units.
    constexpr int buttonSide = 28;
    constexpr int buttonGap = 3;
    constexpr int buttonsWidth = 2 * buttonSide + buttonGap;
    constexpr int faderGap = 18;
    constexpr int maxFaderWidth = 130;
    constexpr int faderHeight = 28;
    constexpr int faderRise = 7;  // the fader sits this far above the centred row
    constexpr int meterDrop = 20; // the meter's top below the centred row's top
    constexpr int meterHeight = 9;
    constexpr int rowHeight = 29;
    constexpr float iconScale = 0.92f;

    // The meter: two rows 6 units apart on a −60 … 0 dB scale.
    constexpr int leftBand = 3, rightBand = 4;
    // The second row ends at 6 + 3 = 9, which is meterHeight, so spacing, bar height and meter
    // height have to change together.
    constexpr float rowSpacing = 6.0f;
    constexpr float trackCentre = 1.5f;
    constexpr float barHeight = 3.0f;
    constexpr float headWidth = 2.0f;
    // About −80 dB, below the meter's floor; the test against it keeps zero away from the
    // logarithm.
    constexpr float silentLevel = 0.0001f;
    constexpr float redLevel = 0.89f;
    constexpr float meterFloorDb = -60.0f;
    constexpr float minBarWidth = 0.5f;
    constexpr juce::uint8 trackFallbackAlpha = 0x21;
    constexpr juce::uint8 barAlpha = 0x8c;

    // The icons are decoded once and kept at a size that resamples well onto the buttons.
    constexpr int iconPixels = 64;

    juce::Image loadIcon (const char* name)
    {
        const auto mask = makeIconMask (loadResourceImage (name));
        if (mask.isNull())
            return {};
        // The longer side becomes 64 and the other follows: 512 by 256 gives 64 by 32. The minimum
        // of 1 keeps a very thin icon from losing a side.
        const auto scale = static_cast<float> (iconPixels) / static_cast<float> (std::max (mask.getWidth(), mask.getHeight()));
        return downscaleByHalving (mask, std::max (1, juce::roundToInt (static_cast<float> (mask.getWidth()) * scale)),
                                   std::max (1, juce::roundToInt (static_cast<float> (mask.getHeight()) * scale)));
    }

    std::unique_ptr<IconButton> makeButton (const char* icon, const char* name, const char* tooltip)
    {
        auto button = std::make_unique<IconButton> (loadIcon (icon), name);
        button->setIconScale (iconScale);
        button->setTooltip (tooltip);
        return button;
    }

    // A take of at most `wanted` from what remains, never negative.
    int take (int& remaining, int wanted)
    {
        // With 10 left and 28 wanted this hands out 10, and later takes get 0.
        const auto taken = std::max (0, std::min (remaining, wanted));
        remaining -= taken;
        return taken;
    }
}

MasterOutControl::MasterOutControl (juce::AudioProcessorValueTreeState& tree, juce::UndoManager* undo)
    : parameters (tree), undoManager (undo)
{
    // Attached before the set-up below because attaching gives the slider the parameter's range
    // and default as its double-click value, which the later call replaces with 0 dB. Without the
    // parameter the fader moves nothing and sendReadout stays silent.
    if (parameters.getParameter (gainID) != nullptr)
        gainAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, gainID, fader);

    fader.setName ("fader");
    fader.setSliderStyle (juce::Slider::LinearHorizontal);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.getProperties().set (HouseProperties::masterFader, true);
    addAndMakeVisible (fader);

    // Double-click or alt-click returns to 0 dB; shift while dragging adjusts finely.
    fader.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    fader.setVelocityModeParameters (0.2, 1, 0.0, true, juce::ModifierKeys::shiftModifier);

    // Each drag, double-click or alt-click is one step of the history.
    fader.onDragStart = [this] {
        // The drag start arrives before the new value, so the change falls into the step opened
        // here.
        if (undoManager != nullptr)
            ParameterHistory::beginStep (parameters);
        sendReadout (true);
    };
    fader.onValueChange = [this] {
        // Automation and undo also move the fader through the attachment; the mouse test keeps
        // those changes out of the readout unless the pointer is on it. A wheel move reports as
        // inactive, since no button is down.
        if (fader.isMouseOverOrDragging())
            sendReadout (fader.isMouseButtonDown());
    };
    fader.onDragEnd = [this] {
        // Covers a release outside the fader, where mouseExit held back because the button was
        // still down. Released over it, the text stays until the pointer leaves.
        if (! pointerOverFader())
            clearReadout();
    };
    fader.addMouseListener (this, false);
    fader.setTooltip ("master output gain");

    undoButton = makeButton ("iconundo_png", "undo", "undo (ctrl+z)");
    redoButton = makeButton ("iconredo_png", "redo", "redo (ctrl+shift+z)");
    undoButton->onClick = [this] {
        if (undoManager != nullptr)
            ParameterHistory::undo (parameters);
        updateUndoRedoButtons();
    };
    redoButton->onClick = [this] {
        if (undoManager != nullptr)
            ParameterHistory::redo (parameters);
        updateUndoRedoButtons();
    };
    addAndMakeVisible (*undoButton);
    addAndMakeVisible (*redoButton);
}

MasterOutControl::~MasterOutControl()
{
    fader.removeMouseListener (this);
}

void MasterOutControl::updateUndoRedoButtons()
{
    // Without an undo manager both are false, so both buttons end up disabled.
    const auto canUndo = undoManager != nullptr && undoManager->canUndo();
    const auto canRedo = undoManager != nullptr && undoManager->canRedo();
    if (undoButton->isEnabled() != canUndo)
        undoButton->setEnabled (canUndo);
    if (redoButton->isEnabled() != canRedo)
        redoButton->setEnabled (canRedo);
}

//==============================================================================
// The readout

void MasterOutControl::sendReadout (bool active)
{
    auto* gain = parameters.getParameter (gainID);
    if (! readoutSink || gain == nullptr)
        return;
    // The fader holds the gain in the parameter's own units, while the display text is asked for
    // with a 0 … 1 value.
    const auto normalised = gain->convertTo0to1 (static_cast<float> (fader.getValue()));
    readoutSink (readoutLabel, parameterDisplayText (*gain, normalised), active);
}

void MasterOutControl::clearReadout()
{
    if (readoutSink)
        readoutSink (readoutLabel, {}, false);
}

bool MasterOutControl::pointerOverFader() const
{
    // Asks for the pointer's present position, since onDragEnd brings no mouse event to read it
    // from.
    return fader.getLocalBounds().contains (fader.getMouseXYRelative());
}

void MasterOutControl::mouseEnter (const juce::MouseEvent&)
{
    sendReadout (false);
}

void MasterOutControl::mouseExit (const juce::MouseEvent&)
{
    // A drag may run on outside the fader, and its readout has to last until onDragEnd.
    if (! fader.isMouseButtonDown())
        clearReadout();
}

//==============================================================================
std::vector<HitAreaSource::Area> MasterOutControl::hitAreas() const
{
    return { { "fader", fader.getBounds() },
             { "meter", meterArea.getSmallestIntegerContainer() },
             { "undo", undoButton->getBounds() },
             { "redo", redoButton->getBounds() } };
}

void MasterOutControl::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto remaining = w;

    const auto buttonY = (h - buttonSide) / 2;
    // The buttons take their width first, then the gap, and the fader gets the rest up to 130, so
    // a narrowing control shrinks the fader first. At a width of 200 the buttons take 59 and the
    // gap 18, which leaves a fader of 123 with the buttons starting at 141.
    const auto buttons = take (remaining, buttonsWidth);
    auto inButtons = buttons;
    const auto undoWidth = take (inButtons, buttonSide);
    take (inButtons, buttonGap);
    const auto redoWidth = take (inButtons, buttonSide);
    undoButton->setBounds (w - buttonsWidth, buttonY, undoWidth, buttonSide);
    redoButton->setBounds (w - buttonsWidth + buttonSide + buttonGap, buttonY, redoWidth, buttonSide);

    take (remaining, faderGap);
    const auto fw = take (remaining, maxFaderWidth);
    // The fader starts inside the control from a height of 43 upwards: (43 − 29) / 2 − 7 = 0. The
    // meter ends with the row, at 20 + 9 = 29.
    const auto rowY = (h - rowHeight) / 2;
    fader.setBounds (0, rowY - faderRise, fw, faderHeight);
    meterArea = juce::Rectangle<int> (0, rowY + meterDrop, fw, meterHeight).toFloat();
}

void MasterOutControl::paint (juce::Graphics& g)
{
    // Up to a width of 77 the buttons and the gap use everything, and the meter has no width to
    // draw in.
    if (meterArea.getWidth() <= 0.0f || meterArea.getHeight() <= 0.0f)
        return;
    paintChannel (g, leftBand, levelLeft, 0.0f);
    paintChannel (g, rightBand, levelRight, rowSpacing);
}

void MasterOutControl::paintChannel (juce::Graphics& g, int band, float level, float rowOffset) const
{
    const auto x = meterArea.getX();
    const auto y = meterArea.getY() + rowOffset;
    const auto w = meterArea.getWidth();

    // When the sprite can't be drawn, a plain line from y + 1 to y + 2 takes its place, centred on
    // the same 1.5.
    if (! drawSprite (g, SpriteIds::meterTracks, HousePalette::colourOf (HousePalette::Role::ink), band, x, w, y + trackCentre))
    {
        g.setColour (HousePalette::at (HousePalette::Role::ink, trackFallbackAlpha));
        g.fillRect (x, y + 1.0f, w, 1.0f);
    }

    // Written as a negation so that a NaN level also stops here.
    if (! (level > silentLevel))
        return;
    // Maps −60 … 0 dB onto the width: a level of 0.1 is −20 dB, so 40 / 60 of 130 is about 86.7
    // units. Levels above 1 are held at the full width.
    const auto f = juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (level) - meterFloorDb) / -meterFloorDb) * w;
    if (f < minBarWidth)
        return;
    g.setColour (HousePalette::at (HousePalette::Role::ink, barAlpha));
    g.fillRect (x, y, f, barHeight);
    g.setColour (HousePalette::colourOf (level > redLevel ? HousePalette::Role::red : HousePalette::Role::amber));
    // The head starts where the bar ends, so at full level it reaches 2 units past meterArea, into
    // the gap before the buttons.
    g.fillRect (x + f, y, headWidth, barHeight);
}
